#include "daemon/config/control_maps.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "common/control_functions.h"
#include "common/relaxed.h"

namespace qbx {

namespace {

// Item i of the comma-separated text (empty items count) gives entry i;
// entries without an item, and items past the table, are dropped or left −1.
template <std::size_t TableSize, std::size_t N>
void fill_function_table(std::int8_t (&table)[TableSize], const char* text,
                         const std::array<std::string_view, N>& names) {
  fill_relaxed(table, -1);
  std::string_view rest = text == nullptr ? "" : text;
  for (std::size_t i = 0; i < TableSize; ++i) {
    const std::size_t comma = rest.find(',');
    store_relaxed(table[i], control_function_code(names, rest.substr(0, comma)));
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
