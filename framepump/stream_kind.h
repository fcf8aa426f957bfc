// The stream-kind check near the front of a chunk: the NAL header byte after
// the chunk's first 4-byte start code tells the camera kind. 0x67 (a sequence
// parameter set with nal_ref_idc 3) is the kind whose stream needs
// KeyframePrefix in front of the daemon's copy; 0x27 (the same with
// nal_ref_idc 1) is the kind that does not.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx::framepump {

enum class StreamKind {
  kUndecided,  // another NAL header byte, or no start code at all
  kDm368,      // 0x67
  kAmbarella,  // 0x27
};

// The check runs only while the camera reports the stream state that asks
// for it (HudRecord cam_status_44 with bit 2 cleared equal to 1), detection
// is armed and the chunk is longer than 4 bytes.
bool stream_check_applies(std::uint8_t cam_status_44, bool detection_armed, std::size_t length);

// Looks only at the first 00 00 00 01 in the chunk.
StreamKind first_start_code_kind(const std::uint8_t* chunk, std::size_t length);

}  // namespace qbx::framepump
