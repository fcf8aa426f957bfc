// One step of input that qbxinput writes into the HUD record, as the outside
// reader processes would: an RC receiver, a joystick or the on-screen menu.
// Every value is already held to the range its field takes.
#pragma once

#include <cstdint>
#include <variant>

namespace qbx::qbxinput {

inline constexpr int kRcChannels = 32;
inline constexpr int kJsAxes = 16;
inline constexpr int kJsButtons = 32;
// Raw RC pulse widths are held to what servo receivers report.
inline constexpr int kMinPulseUs = 500;
inline constexpr int kMaxPulseUs = 2500;

struct SetRcState {
  std::uint8_t state;
  bool operator==(const SetRcState&) const = default;
};

// A stick position from -1 to 1 (0 at centre) for an RC function code.
struct SetRcFunction {
  std::int8_t function;
  double position;
  bool operator==(const SetRcFunction&) const = default;
};

struct SetRcChannel {
  int channel;  // 0 to kRcChannels - 1
  std::int16_t pulse_us;
  bool operator==(const SetRcChannel&) const = default;
};

struct SetJsState {
  std::uint8_t state;
  bool operator==(const SetJsState&) const = default;
};

struct SetJsAxis {
  int axis;  // 0 to kJsAxes - 1
  std::int16_t value;
  bool operator==(const SetJsAxis&) const = default;
};

// A stick position from -1 to 1 for a joystick axis function code.
struct SetJsAxisFunction {
  std::int8_t function;
  double position;
  bool operator==(const SetJsAxisFunction&) const = default;
};

struct SetJsButton {
  int button;  // 0 to kJsButtons - 1
  bool pressed;
  bool operator==(const SetJsButton&) const = default;
};

struct SetJsButtonFunction {
  std::int8_t function;
  bool pressed;
  bool operator==(const SetJsButtonFunction&) const = default;
};

struct SetMenu {
  bool active;
  bool operator==(const SetMenu&) const = default;
};

// No receiver: state 0, every channel and function at centre, none present.
struct ClearRc {
  bool operator==(const ClearRc&) const = default;
};

// No joystick: state 0, every axis at centre, no button pressed.
struct ClearJs {
  bool operator==(const ClearJs&) const = default;
};

using Step = std::variant<SetRcState, SetRcFunction, SetRcChannel, SetJsState, SetJsAxis, SetJsAxisFunction,
                          SetJsButton, SetJsButtonFunction, SetMenu, ClearRc, ClearJs>;

}  // namespace qbx::qbxinput
