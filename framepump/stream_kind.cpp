#include "framepump/stream_kind.h"

namespace qbx::framepump {
namespace {

constexpr std::uint8_t kStreamStateMask = 0xFB;
constexpr std::uint8_t kDm368Header = 0x67;
constexpr std::uint8_t kAmbarellaHeader = 0x27;

bool start_code_at(const std::uint8_t* bytes) {
  return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1;
}

}  // namespace

bool stream_check_applies(std::uint8_t cam_status_44, bool detection_armed, std::size_t length) {
  return (cam_status_44 & kStreamStateMask) == 1 && detection_armed && length > 4;
}

StreamKind first_start_code_kind(const std::uint8_t* chunk, std::size_t length) {
  if (length < 5) return StreamKind::kUndecided;
  for (std::size_t i = 0; i + 4 < length; ++i) {
    if (!start_code_at(chunk + i)) continue;
    switch (chunk[i + 4]) {
      case kDm368Header: return StreamKind::kDm368;
      case kAmbarellaHeader: return StreamKind::kAmbarella;
      default: return StreamKind::kUndecided;
    }
  }
  return StreamKind::kUndecided;
}

}  // namespace qbx::framepump
