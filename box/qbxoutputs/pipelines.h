// The gst-launch-1.0 command line of each output, one argument per token,
// so that no text reaches a shell and each property value stays whole.
//
// Audio, when the settings have it, is the AAC in ADTS frames that the
// daemon relays, decoded and mixed with live silence, then encoded again:
// flvmux and mpegtsmux start only once every input has given data, so a
// branch straight from a silent audio port (no card, or no capture running)
// would hold the video back for good. With the silence beside it the audio
// track always flows, and the card's sound fills it whenever it comes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "box/qbxoutputs/h264_codecs.h"
#include "box/qbxoutputs/pipeline_values.h"

namespace qbx::outputs {

using Argv = std::vector<std::string>;

struct AudioTrack {
  bool present = false;
  int bitrate = 0;  // bit/s, held already
};

inline constexpr const char* kGstLaunch = "gst-launch-1.0";
// The transcoder writes its byte stream to this descriptor.
inline constexpr int kTranscodedStreamFd = 3;

Argv rtmp_pipeline(const std::string& url, const AudioTrack& audio);
Argv udp_mpegts_pipeline(const std::vector<UdpClient>& clients, const AudioTrack& audio);
Argv tcp_mpegts_pipeline(std::uint16_t port, const AudioTrack& audio);
Argv transcoder_pipeline(const H264Codecs& codecs, const VideoFormat& format);

}  // namespace qbx::outputs
