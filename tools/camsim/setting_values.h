// The values the camera offers for its settings, in the codes of the
// commands and reports.
#pragma once

#include <cstdint>
#include <optional>

namespace qbx::camsim {

// A 24-bit shutter code: bits 0-14 the integer part, bit 15 set for 1/x,
// bits 16-23 the digits after the point.
bool is_shutter_code(std::uint32_t code);
// The f-stop (times 100) nearest to `aperture_x100`; nothing when it lies
// outside the lens's range.
std::optional<std::uint16_t> nearest_f_stop(std::uint16_t aperture_x100);
bool is_resolution_code(std::uint8_t code);
bool is_frame_rate_code(std::uint8_t code);
bool is_ev_code(std::uint8_t code);
bool is_iso_code(std::uint8_t code);

}  // namespace qbx::camsim
