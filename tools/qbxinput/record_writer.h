// Steps into the HUD record, each field one relaxed store: the daemon reads
// them while they change. The function tables are the daemon's, read here to
// find the channels, axes and buttons that carry a function.
#pragma once

#include <optional>
#include <string>

#include "common/shared_records.h"
#include "tools/qbxinput/step.h"

namespace qbx::qbxinput {

// Why a step had no effect; nothing when it took effect.
using StepFailure = std::optional<std::string>;

StepFailure apply_step(HudRecord& hud, const Step& step);

// The raw pulse width of an RC channel and the value of a joystick axis at a
// stick position from -1 to 1.
std::int16_t pulse_at(double position);
std::int16_t axis_value_at(double position);

}  // namespace qbx::qbxinput
