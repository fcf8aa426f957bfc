// The two kinds of the camera line that camsim plays. The box tells them
// apart by the NAL header byte of the stream's sequence parameter sets, and
// looks for it only while the camera status report says, in byte 44, that
// the camera is of this line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qbx::camsim {

enum class CameraKind {
  kDm368,      // SPS header 0x67: nal_ref_idc 3
  kAmbarella,  // SPS header 0x27: nal_ref_idc 1
};

// "dm368" or "ambarella", as on the command line.
std::optional<CameraKind> camera_kind_named(std::string_view name);

std::uint8_t sps_header_byte(CameraKind kind);
// Byte 44 of the camera status report.
std::uint8_t status_camera_line(CameraKind kind);

}  // namespace qbx::camsim
