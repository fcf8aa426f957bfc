// The joystick's share of each control loop pass. The box's joystick reader
// only copies axes and buttons into the HUD record; what they mean (a stick
// steers the gimbal, or the on-screen menu while it is open; buttons step
// exposure, shoot, record or toggle the box's displays) is decided here,
// from the configured function maps.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "daemon/inputs/input_actions.h"

namespace qbx {

class JoystickInput {
 public:
  static constexpr int kAxisFunctions = 7;
  static constexpr int kButtonFunctions = 27;
  // js_speed_* 100 at full deflection comes close to, but stays inside,
  // the gimbal's ±4000.
  static constexpr double kSpeedScale = 47.824327352287504;
  static constexpr int kMaxSpeed = 4000;

  explicit JoystickInput(InputActions& actions) : actions_(actions) {}
  JoystickInput(const JoystickInput&) = delete;
  JoystickInput& operator=(const JoystickInput&) = delete;

  // Runs on every pass; reads the joystick only while the reader reports one.
  void run_joystick_half();

 private:
  void read_buttons();
  void read_axes();
  double axis(int function) const;
  double stick(int function) const;
  std::optional<double> position(int function) const;
  std::int8_t button(int function) const;
  void pan_and_tilt();
  void steer(int yaw, int pitch);
  void stop_steering();
  void focus_point();
  void focus();
  void digital_zoom();
  void optical_zoom();
  void buttons();
  void press(int function);

  InputActions& actions_;
  // Each button function's state at the previous pass: a button acts on its
  // press, not while held. All start released, so one already held when the
  // daemon starts counts as pressed.
  std::array<std::int8_t, kButtonFunctions> previous_{};
  // A speed of the stick is in force. Once the stick no longer steers (the
  // joystick gone, pan and tilt unmapped, the menu open), it gets one stop.
  bool steering_ = false;
};

// The menu navigation code of a stick position (0..1 each, 0.5 centre): 0
// at rest, 1/2 left/right, 4/5/6 up, 8/9/10 down.
int menu_code(double pan, double tilt);

}  // namespace qbx
