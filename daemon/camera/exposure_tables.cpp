#include "daemon/camera/exposure_tables.h"

#include <cmath>

namespace qbx {

// The camera reports f-numbers in hundredths. They are compared in
// hundredths too: as binary fractions 280 x 0.01 and 2.8 are not the same
// double, and f/2.8, f/5.6 and f/7.1 would never be found.
std::optional<int> aperture_index_of(std::int32_t hundredths) {
  for (std::size_t i = 0; i < kApertureTable.size(); ++i) {
    if (std::lround(kApertureTable[i] * 100.0) == hundredths) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<int> shutter_index_of(std::uint32_t code) {
  for (std::size_t i = 0; i < kShutterCodes.size(); ++i) {
    if (kShutterCodes[i] == code) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::int8_t ev_compensation_x10(std::uint8_t code) {
  const std::size_t index = static_cast<std::size_t>(code) - kFirstEvCode;
  return code >= kFirstEvCode && index < kEvCompensationX10.size() ? kEvCompensationX10[index] : 0;
}

std::optional<int> shutter_index_of(std::string_view text) {
  for (std::size_t i = 0; i < kShutterTexts.size(); ++i) {
    if (kShutterTexts[i] == text) return static_cast<int>(i);
  }
  return std::nullopt;
}

}  // namespace qbx
