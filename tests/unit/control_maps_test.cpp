#include "daemon/config/control_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace qbx {
namespace {

// Entries not listed are expected to be −1.
struct MapCase {
  const char* label;
  std::string text;
  std::vector<std::int8_t> leading;
};

template <std::size_t N>
void expect_table(const std::int8_t (&table)[N], const MapCase& row) {
  for (std::size_t i = 0; i < N; ++i) {
    const int expected = i < row.leading.size() ? row.leading[i] : -1;
    EXPECT_EQ(table[i], expected) << row.label << ": entry " << i;
  }
}

std::vector<std::int8_t> codes_up_to(int count) {
  std::vector<std::int8_t> codes;
  for (int code = 0; code < count; ++code) codes.push_back(static_cast<std::int8_t>(code));
  return codes;
}

std::string repeated(const std::string& item, int count) {
  std::string text = item;
  for (int i = 1; i < count; ++i) text += "," + item;
  return text;
}

TEST(ControlMaps, RcMapGivesEachChannelItsFunctionCode) {
  const MapCase cases[] = {
      {"mixed items", "tilt,,pan,bogus", {1, -1, 0, -1}},
      {"empty text", "", {}},
      {"case and white space matter", "Pan, tilt,tilt ,tilt", {-1, -1, -1, 1}},
      {"every name in code order",
       "pan,tilt,record,record-shot,menu,ev,zoom,focus,dutch,focus-pan,focus-tilt,"
       "digital-zoom,digital-zoom2,iso,shutter,aperture,videomode,custom-focus-assistant,"
       "center,intcamera,osd,orient-lock,onboard-rec",
       codes_up_to(23)},
      {"items past 32 channels", repeated("tilt", 40), std::vector<std::int8_t>(32, 1)},
      {"trailing comma", "zoom,", {6}},
  };
  for (const MapCase& row : cases) {
    HudRecord hud{};
    hud.rc_function_present[0] = 7;
    parse_rc_map(hud, row.text.c_str());
    expect_table(hud.rc_function_table, row);
    EXPECT_EQ(hud.rc_function_present[0], 7) << row.label << ": wrote past the table";
  }
}

TEST(ControlMaps, JsAxisMapGivesEachAxisItsFunctionCode) {
  const MapCase cases[] = {
      {"mixed items", "dzoom,,pan,zoom", {6, -1, 0, -1}},
      {"every name in code order", "pan,tilt,dutch,focus-pan,focus-tilt,focus,dzoom", codes_up_to(7)},
      {"items past 16 axes", repeated("focus", 20), std::vector<std::int8_t>(16, 5)},
  };
  for (const MapCase& row : cases) {
    HudRecord hud{};
    parse_js_axis_map(hud, row.text.c_str());
    expect_table(hud.js_axis_function_table, row);
    EXPECT_EQ(hud.js_button_function_table[0], 0) << row.label << ": wrote past the table";
  }
}

TEST(ControlMaps, JsButtonMapGivesEachButtonItsFunctionCode) {
  const MapCase cases[] = {
      {"mixed items", "rec,,focus-in,record", {23, -1, 0, -1}},
      {"every name in code order",
       "focus-in,focus-out,dzoom-in,dzoom-out,zoom-in,zoom-out,ev-next,ev-prev,iso-next,"
       "iso-prev,shutter-next,shutter-prev,aperture-next,aperture-prev,videomode-next,"
       "videomode-prev,menu,custom-focus-assistant,intcamera,osd,orientation-lock,"
       "photo-video,shot-rec,rec,shot,center,onboard-rec",
       codes_up_to(27)},
      {"items past 32 buttons", repeated("shot", 40), std::vector<std::int8_t>(32, 24)},
  };
  for (const MapCase& row : cases) {
    HudRecord hud{};
    parse_js_button_map(hud, row.text.c_str());
    expect_table(hud.js_button_function_table, row);
    EXPECT_EQ(hud.unused_2212[0], 0) << row.label << ": wrote past the table";
  }
}

TEST(ControlMaps, RebuildingReplacesTheWholeTable) {
  HudRecord hud{};
  parse_rc_map(hud, "pan,tilt,zoom");
  parse_rc_map(hud, ",focus");
  expect_table(hud.rc_function_table, {"second map", "", {-1, 7}});
}

TEST(ControlMaps, JoystickMapsResetTheLiveValuesOfTheirFunctions) {
  HudRecord hud{};
  std::fill(std::begin(hud.js_axis_function_values), std::end(hud.js_axis_function_values), 0.5);
  std::fill(std::begin(hud.js_button_function_states), std::end(hud.js_button_function_states),
            std::int8_t{1});

  parse_js_axis_map(hud, "pan");
  parse_js_button_map(hud, "rec");

  for (double value : hud.js_axis_function_values) EXPECT_EQ(value, -1.0);
  for (std::int8_t state : hud.js_button_function_states) EXPECT_EQ(state, -1);
  EXPECT_EQ(hud.cam_status_11, 0) << "button states reset past their end";
}

}  // namespace
}  // namespace qbx
