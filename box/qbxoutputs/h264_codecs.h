// Which H.264 decoder and encoder the transcoder uses: the hardware's
// (V4L2 memory-to-memory, as on a Raspberry Pi) where GStreamer has them,
// else software ones (libav's decoder, x264).
#pragma once

#include <string>

namespace qbx::outputs {

struct H264Codecs {
  std::string decoder;
  std::string encoder;
  bool hardware_encoder = false;
};

inline constexpr const char* kHardwareDecoder = "v4l2h264dec";
inline constexpr const char* kHardwareEncoder = "v4l2h264enc";
inline constexpr const char* kSoftwareDecoder = "avdec_h264";
inline constexpr const char* kSoftwareEncoder = "x264enc";

H264Codecs software_h264_codecs();
// Asks GStreamer's registry, which it loads for that.
H264Codecs find_h264_codecs();

}  // namespace qbx::outputs
