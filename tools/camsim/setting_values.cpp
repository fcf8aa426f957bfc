#include "tools/camsim/setting_values.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qbx::camsim {
namespace {

constexpr std::array<std::uint32_t, 57> kShutterCodes = {
    0x1E,   0x19,     0x14,   0x0F,     0x0A,   9,        8,        7,      6,        5,
    4,      0x020003, 3,      0x050002, 2,      0x060001, 0x030001, 1,      0x198001, 0x438001,
    0x8002, 0x058002, 0x8003, 0x8004,   0x8005, 0x198006, 0x8008,   0x800A, 0x05800C, 0x800F,
    0x8014, 0x8019,   0x801E, 0x8028,   0x8032, 0x803C,   0x8050,   0x8064, 0x8078,   0x80A0,
    0x80C8, 0x80F0,   0x8140, 0x8190,   0x81F4, 0x8280,   0x8320,   0x83E8, 0x84E2,   0x8640,
    0x87D0, 0x89C4,   0x8C80, 0x8FA0,   0x9388, 0x9900,   0x9F40};

constexpr std::array<std::uint16_t, 21> kFStopsX100 = {170, 180, 200,  220,  250,  280,  320,
                                                       350, 400, 450,  500,  560,  630,  710,
                                                       800, 900, 1000, 1100, 1300, 1400, 1600};

// Half a step beyond the ends still snaps to them.
constexpr std::uint16_t kLowestAperture = 160;
constexpr std::uint16_t kHighestAperture = 1700;

}  // namespace

bool is_shutter_code(std::uint32_t code) {
  return std::find(kShutterCodes.begin(), kShutterCodes.end(), code) != kShutterCodes.end();
}

std::optional<std::uint16_t> nearest_f_stop(std::uint16_t aperture_x100) {
  if (aperture_x100 < kLowestAperture || aperture_x100 > kHighestAperture) return std::nullopt;
  const auto distance = [aperture_x100](std::uint16_t stop) { return std::abs(stop - aperture_x100); };
  return *std::min_element(kFStopsX100.begin(), kFStopsX100.end(),
                           [&](std::uint16_t a, std::uint16_t b) { return distance(a) < distance(b); });
}

bool is_resolution_code(std::uint8_t code) {
  return code == 0x04 || code == 0x0A || code == 0x18 || code == 0x10 || code == 0x16;
}

bool is_frame_rate_code(std::uint8_t code) {
  return code >= 1 && code <= 7;
}

bool is_ev_code(std::uint8_t code) {
  return code >= 7 && code <= 25;
}

bool is_iso_code(std::uint8_t code) {
  return code == 0 || (code >= 3 && code <= 9);
}

}  // namespace qbx::camsim
