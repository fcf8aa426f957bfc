#include "daemon/config/control_maps.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "common/relaxed.h"

namespace qbx {

namespace {

// The position of a name is its function code.
constexpr std::array<std::string_view, 23> kRcFunctions = {
    "pan",           "tilt",      "record",  "record-shot", "menu",        "ev",
    "zoom",          "focus",     "dutch",   "focus-pan",   "focus-tilt",  "digital-zoom",
    "digital-zoom2", "iso",       "shutter", "aperture",    "videomode",   "custom-focus-assistant",
    "center",        "intcamera", "osd",     "orient-lock", "onboard-rec",
};

constexpr std::array<std::string_view, 7> kJsAxisFunctions = {
    "pan", "tilt", "dutch", "focus-pan", "focus-tilt", "focus", "dzoom",
};

constexpr std::array<std::string_view, 27> kJsButtonFunctions = {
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

template <std::size_t N>
std::int8_t function_code(std::string_view item, const std::array<std::string_view, N>& names) {
  const auto found = std::find(names.begin(), names.end(), item);
  return found == names.end() ? -1 : static_cast<std::int8_t>(found - names.begin());
}

// Item i of the comma-separated text (empty items count) gives entry i;
// entries without an item, and items past the table, are dropped or left −1.
template <std::size_t TableSize, std::size_t N>
void fill_function_table(std::int8_t (&table)[TableSize], const char* text,
                         const std::array<std::string_view, N>& names) {
  fill_relaxed(table, -1);
  std::string_view rest = text == nullptr ? "" : text;
  for (std::size_t i = 0; i < TableSize; ++i) {
    const std::size_t comma = rest.find(',');
    store_relaxed(table[i], function_code(rest.substr(0, comma), names));
    if (comma == std::string_view::npos) return;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace

void parse_rc_map(HudRecord& hud, const char* text) {
  fill_function_table(hud.rc_function_table, text, kRcFunctions);
}

void parse_js_axis_map(HudRecord& hud, const char* text) {
  fill_relaxed(hud.js_axis_function_values, -1.0);
  fill_function_table(hud.js_axis_function_table, text, kJsAxisFunctions);
}

void parse_js_button_map(HudRecord& hud, const char* text) {
  fill_relaxed(hud.js_button_function_states, -1);
  fill_function_table(hud.js_button_function_table, text, kJsButtonFunctions);
}

}  // namespace qbx
