#include "daemon/camera/exposure_tables.h"

#include <gtest/gtest.h>

#include <string>

namespace qbx {
namespace {

// A shutter code spells its text: the integer part in bits 0-14, bit 15 for
// a 1/x time, the digits after the point as a number in bits 16-23.
std::uint32_t code_spelled_by(std::string text) {
  const bool seconds = text.back() == 's';
  if (seconds) text.pop_back();
  const auto point = text.find('.');
  const std::uint32_t whole = static_cast<std::uint32_t>(std::stoi(text.substr(0, point)));
  const std::uint32_t fraction =
      point == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoi(text.substr(point + 1)));
  return whole | (seconds ? 0 : 0x8000u) | fraction << 16;
}

TEST(ExposureTables, EveryShutterTextAndCodeAgree) {
  for (std::size_t i = 0; i < kShutterTexts.size(); ++i) {
    EXPECT_EQ(kShutterCodes[i], code_spelled_by(std::string(kShutterTexts[i]))) << kShutterTexts[i];
    EXPECT_EQ(shutter_index_of(kShutterTexts[i]), static_cast<int>(i));
    EXPECT_EQ(shutter_index_of(kShutterCodes[i]), static_cast<int>(i));
  }
  EXPECT_EQ(shutter_index_of("1/1000"), std::nullopt);
}

}  // namespace
}  // namespace qbx
