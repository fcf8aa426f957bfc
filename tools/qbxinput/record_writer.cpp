#include "tools/qbxinput/record_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/control_functions.h"
#include "common/relaxed.h"

namespace qbx::qbxinput {
namespace {

// A receiver's full stick travel is 988-2012 us; the RC reader gives the
// pulse's distance from the centre in milliseconds (so a little past ±0.5
// at the ends, where the switch functions act) and its place in the travel
// from 0 to 1.
constexpr int kCentrePulseUs = 1500;
constexpr int kPulseSwingUs = 512;

std::uint32_t button_bit(std::size_t button) {
  return std::uint32_t{1} << button;
}

void press(HudRecord& hud, std::uint32_t bits, bool pressed) {
  const std::uint32_t buttons = load_relaxed(hud.js_buttons);
  store_relaxed(hud.js_buttons, pressed ? buttons | bits : buttons & ~bits);
}

template <std::size_t N>
std::string name_of(const std::array<std::string_view, N>& names, std::int8_t function) {
  const auto code = static_cast<std::size_t>(function);
  return code < N ? std::string(names[code]) : "code " + std::to_string(function);
}

// Each channel, axis or button whose entry in `table` is `function`.
template <std::size_t N, typename Visit>
void for_each_carrier(const std::int8_t (&table)[N], std::int8_t function, Visit visit) {
  for (std::size_t entry = 0; entry < N; ++entry) {
    if (load_relaxed(table[entry]) == function) visit(entry);
  }
}

StepFailure apply(HudRecord& hud, const SetRcState& step) {
  store_relaxed(hud.rc_input_state, step.state);
  return std::nullopt;
}

StepFailure apply(HudRecord& hud, const SetRcFunction& step) {
  const auto code = static_cast<std::size_t>(step.function);
  if (code >= kRcFunctions.size()) return "no RC function has code " + std::to_string(step.function);
  store_relaxed(hud.rc_function_centred[code], step.position * kPulseSwingUs / 1000.0);
  store_relaxed(hud.rc_function_absolute[code], (step.position + 1) / 2);
  for_each_carrier(hud.rc_function_table, step.function, [&](std::size_t channel) {
    store_relaxed(hud.rc_channels[channel], pulse_at(step.position));
  });
  store_relaxed(hud.rc_function_present[code], 1);
  return std::nullopt;
}

StepFailure apply(HudRecord& hud, const SetRcChannel& step) {
  store_relaxed(hud.rc_channels[step.channel], step.pulse_us);
  return std::nullopt;
}

StepFailure apply(HudRecord& hud, const SetJsState& step) {
  store_relaxed(hud.joystick_state, step.state);
  return std::nullopt;
}

StepFailure apply(HudRecord& hud, const SetJsAxis& step) {
  store_relaxed(hud.js_axes[step.axis], step.value);
  return std::nullopt;
}

StepFailure apply(HudRecord& hud, const SetJsAxisFunction& step) {
  bool mapped = false;
  for_each_carrier(hud.js_axis_function_table, step.function, [&](std::size_t axis) {
    store_relaxed(hud.js_axes[axis], axis_value_at(step.position));
    mapped = true;
  });
  if (mapped) return std::nullopt;
  return "no joystick axis is mapped to " + name_of(kJsAxisFunctions, step.function);
}

StepFailure apply(HudRecord& hud, const SetJsButton& step) {
  press(hud, button_bit(static_cast<std::size_t>(step.button)), step.pressed);
  return std::nullopt;
}

StepFailure apply(HudRecord& hud, const SetJsButtonFunction& step) {
  std::uint32_t bits = 0;
  for_each_carrier(hud.js_button_function_table, step.function,
                   [&](std::size_t button) { bits |= button_bit(button); });
  if (bits == 0) return "no joystick button is mapped to " + name_of(kJsButtonFunctions, step.function);
  press(hud, bits, step.pressed);
  return std::nullopt;
}

StepFailure apply(HudRecord& hud, const SetMenu& step) {
  store_relaxed(hud.menu_active, step.active ? 1 : 0);
  return std::nullopt;
}

StepFailure apply(HudRecord& hud, const ClearRc&) {
  store_relaxed(hud.rc_input_state, 0);
  fill_relaxed(hud.rc_channels, kCentrePulseUs);
  fill_relaxed(hud.rc_function_present, 0);
  fill_relaxed(hud.rc_function_centred, 0.0);
  fill_relaxed(hud.rc_function_absolute, 0.5);
  return std::nullopt;
}

StepFailure apply(HudRecord& hud, const ClearJs&) {
  store_relaxed(hud.joystick_state, 0);
  fill_relaxed(hud.js_axes, 0);
  store_relaxed(hud.js_buttons, 0);
  return std::nullopt;
}

}  // namespace

StepFailure apply_step(HudRecord& hud, const Step& step) {
  return std::visit([&hud](const auto& kind) { return apply(hud, kind); }, step);
}

std::int16_t pulse_at(double position) {
  return static_cast<std::int16_t>(kCentrePulseUs +
                                   std::lround(kPulseSwingUs * std::clamp(position, -1.0, 1.0)));
}

std::int16_t axis_value_at(double position) {
  return static_cast<std::int16_t>(std::lround(INT16_MAX * std::clamp(position, -1.0, 1.0)));
}

}  // namespace qbx::qbxinput
