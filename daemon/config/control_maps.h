// The control maps: comma-separated lists naming the function of each RC
// channel, joystick axis and joystick button, turned into the function tables
// of HudRecord.
#pragma once

#include "common/shared_records.h"

namespace qbx {

void parse_rc_map(HudRecord& hud, const char* text);
void parse_js_axis_map(HudRecord& hud, const char* text);
void parse_js_button_map(HudRecord& hud, const char* text);

}  // namespace qbx
