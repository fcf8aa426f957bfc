// The functions that the control maps give RC channels, joystick axes and
// joystick buttons. The position of a name is its function code: the code
// that the function tables of HudRecord hold, and the index of the function's
// entry in the per-function fields.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "common/shared_records.h"

namespace qbx {

inline constexpr std::array<std::string_view, 23> kRcFunctions = {
    "pan",           "tilt",      "record",  "record-shot", "menu",        "ev",
    "zoom",          "focus",     "dutch",   "focus-pan",   "focus-tilt",  "digital-zoom",
    "digital-zoom2", "iso",       "shutter", "aperture",    "videomode",   "custom-focus-assistant",
    "center",        "intcamera", "osd",     "orient-lock", "onboard-rec",
};

inline constexpr std::array<std::string_view, 7> kJsAxisFunctions = {
    "pan", "tilt", "dutch", "focus-pan", "focus-tilt", "focus", "dzoom",
};

inline constexpr std::array<std::string_view, 27> kJsButtonFunctions = {
    "focus-in",       "focus-out",     "dzoom-in",
    "dzoom-out",      "zoom-in",       "zoom-out",
    "ev-next",        "ev-prev",       "iso-next",
    "iso-prev",       "shutter-next",  "shutter-prev",
    "aperture-next",  "aperture-prev", "videomode-next",
    "videomode-prev", "menu",          "custom-focus-assistant",
    "intcamera",      "osd",           "orientation-lock",
    "photo-video",    "shot-rec",      "rec",
    "shot",           "center",        "onboard-rec",
};

static_assert(kRcFunctions.size() == std::extent_v<decltype(HudRecord::rc_function_present)>);
static_assert(kJsAxisFunctions.size() == std::extent_v<decltype(HudRecord::js_axis_function_values)>);
static_assert(kJsButtonFunctions.size() == std::extent_v<decltype(HudRecord::js_button_function_states)>);

// The code of `name` in `names` (exact, case and all); -1 when it has none.
template <std::size_t N>
constexpr std::int8_t control_function_code(const std::array<std::string_view, N>& names,
                                            std::string_view name) {
  static_assert(N <= 127, "codes are stored as int8");
  for (std::size_t code = 0; code < N; ++code) {
    if (names[code] == name) return static_cast<std::int8_t>(code);
  }
  return -1;
}

}  // namespace qbx
