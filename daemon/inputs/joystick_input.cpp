#include "daemon/inputs/joystick_input.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/relaxed.h"

namespace qbx {

namespace {

enum AxisFunction : int { kPan = 0, kTilt = 1, kFocusPan = 3, kFocusTilt = 4, kFocus = 5, kDigitalZoom = 6 };

enum ButtonFunction : int {
  kDigitalZoomIn = 2,
  kDigitalZoomOut = 3,
  kZoomIn = 4,
  kZoomOut = 5,
  kEvNext = 6,
  kEvPrevious = 7,
  kIsoNext = 8,
  kIsoPrevious = 9,
  kShutterNext = 10,
  kShutterPrevious = 11,
  kApertureNext = 12,
  kAperturePrevious = 13,
  kImageModeNext = 14,
  kImageModePrevious = 15,
  kMenu = 16,
  kFocusAssistant = 17,
  kInternalCamera = 18,
  kOsd = 19,
  kOrientationLock = 20,
  kPhotoVideo = 21,
  kShotRecord = 22,
  kRecord = 23,
  kShot = 24,
  kCenter = 25,
  kOnboardRecording = 26,
};

// An axis or button function that no axis or button carries.
constexpr double kNoAxis = -1.0;
constexpr double kCentre = 0.5;
constexpr std::int8_t kNoButton = -1;

// The speeds of stick deflections (-0.5..0.5): steeper towards the ends.
// Down on the stick is up for the gimbal.
int held_speed(double speed) {
  return std::clamp(integer_part(speed), -JoystickInput::kMaxSpeed, JoystickInput::kMaxSpeed);
}

int yaw_speed(double deflection, double speed_setting) {
  return held_speed(deflection * speed_setting * JoystickInput::kSpeedScale * std::exp(std::abs(deflection)));
}

int pitch_speed(double deflection, double speed_setting) {
  return held_speed(speed_setting * -JoystickInput::kSpeedScale * std::exp(std::abs(deflection)) *
                    deflection);
}

int third(double value, int low, int middle, int high) {
  if (value > 0.7) return high;
  if (value < 0.3) return low;
  return middle;
}

}  // namespace

int menu_code(double pan, double tilt) {
  const double up = 1 - tilt;
  const int row = up > 0.7 ? 4 : up < 0.3 ? 8 : 0;
  return row + third(pan, 2, 0, 1);
}

void JoystickInput::run_joystick_half() {
  if (load_relaxed(actions_.records().hud_record().joystick_state) == 0) {
    stop_steering();
    return;
  }
  read_buttons();
  read_axes();
  pan_and_tilt();
  focus_point();
  focus();
  digital_zoom();
  buttons();
}

// A later button of the same function overrides an earlier one.
void JoystickInput::read_buttons() {
  HudRecord& hud = actions_.records().hud_record();
  const std::uint32_t bits = load_relaxed(hud.js_buttons);
  for (int i = 0; i < 32; ++i) {
    const int function = load_relaxed(hud.js_button_function_table[i]);
    if (function < 0 || function >= kButtonFunctions) continue;
    store_relaxed(hud.js_button_function_states[function], (bits >> i) & 1U);
  }
}

void JoystickInput::read_axes() {
  HudRecord& hud = actions_.records().hud_record();
  for (int k = 0; k < 16; ++k) {
    const int function = load_relaxed(hud.js_axis_function_table[k]);
    if (function < 0 || function >= kAxisFunctions) continue;
    store_relaxed(hud.js_axis_function_values[function], 0.5 + load_relaxed(hud.js_axes[k]) / 65536.0);
  }
}

double JoystickInput::axis(int function) const {
  return load_relaxed(actions_.records().hud_record().js_axis_function_values[function]);
}

// The values stand in a record that other processes write too. A stick is
// held to 0..1, and one that is no number is at rest.
double JoystickInput::stick(int function) const {
  const double value = axis(function);
  if (value == kNoAxis) return kNoAxis;
  return std::isnan(value) ? kCentre : std::clamp(value, 0.0, 1.0);
}

// A position that is no finite number asks for nothing; any other is held
// to 0..1 before it is scaled.
std::optional<double> JoystickInput::position(int function) const {
  const double value = axis(function);
  if (value == kNoAxis || !std::isfinite(value)) return std::nullopt;
  return std::clamp(value, 0.0, 1.0);
}

std::int8_t JoystickInput::button(int function) const {
  return load_relaxed(actions_.records().hud_record().js_button_function_states[function]);
}

// While the on-screen menu is open, the stick navigates it instead of
// moving the gimbal.
void JoystickInput::pan_and_tilt() {
  const double pan = stick(kPan);
  const double tilt = stick(kTilt);
  if (pan == kNoAxis && tilt == kNoAxis) {
    stop_steering();
    return;
  }
  HudRecord& hud = actions_.records().hud_record();
  if (load_relaxed(hud.menu_active) != 0) {
    store_relaxed(hud.menu_navigation, menu_code(pan, tilt));
    stop_steering();
    return;
  }
  const ConfigRecord& config = actions_.records().config_record();
  const int yaw = pan == kNoAxis ? 0 : yaw_speed(pan - kCentre, load_relaxed(config.js_speed_pan));
  const int pitch = tilt == kNoAxis ? 0 : pitch_speed(tilt - kCentre, load_relaxed(config.js_speed_tilt));
  steer(yaw, pitch);
}

void JoystickInput::steer(int yaw, int pitch) {
  actions_.gimbal().set_gimbal_speed(yaw, pitch);
  steering_ = yaw != 0 || pitch != 0;
}

// The control loop repeats the speed in force until something stops it.
void JoystickInput::stop_steering() {
  if (steering_) steer(0, 0);
}

void JoystickInput::focus_point() {
  const double x = stick(kFocusPan);
  const double y = stick(kFocusTilt);
  if (x == kNoAxis || y == kNoAxis) return;
  actions_.move_focus_point((x - kCentre) * 0.005, (y - kCentre) * -0.005);
}

void JoystickInput::focus() {
  if (const auto value = position(kFocus)) actions_.filter_focus(*value);
}

void JoystickInput::digital_zoom() {
  const auto value = position(kDigitalZoom);
  if (!value) return;
  const int level = integer_part(*value * 100);
  int& target = actions_.digital_zoom_target();
  if (std::abs(level - target) <= 1) return;
  actions_.operations().set_digital_zoom(level);
  target = level;
}

void JoystickInput::buttons() {
  bool any_mapped = false;
  for (int function = 0; function < kButtonFunctions; ++function) {
    const std::int8_t state = button(function);
    if (state == kNoButton) continue;
    any_mapped = true;
    if (state == 1 && previous_[static_cast<std::size_t>(function)] != 1) press(function);
    previous_[static_cast<std::size_t>(function)] = state;
  }
  if (any_mapped) optical_zoom();
}

// Zooms while zoom-in or zoom-out is held and stops once neither is: one
// command when a button goes down, the stop once when it comes up.
void JoystickInput::optical_zoom() {
  int& state = actions_.optical_zoom_state();
  int wanted = 0;
  if (button(kZoomIn) == 1) {
    wanted = 1;
  } else if (button(kZoomOut) == 1) {
    wanted = -1;
  }
  if (wanted == state) return;
  actions_.operations().move_optical_zoom(wanted);
  state = wanted;
}

void JoystickInput::press(int function) {
  CameraOperations& camera = actions_.operations();
  HudRecord& hud = actions_.records().hud_record();
  switch (function) {
    case kDigitalZoomIn:
    case kDigitalZoomOut: {
      int& target = actions_.digital_zoom_target();
      target = InputActions::clamp_index(target + (function == kDigitalZoomIn ? 1 : -1), 0,
                                         CameraOperations::kMaxDigitalZoom);
      camera.set_digital_zoom(target);
      return;
    }
    case kEvNext: actions_.step_ev(1); return;
    case kEvPrevious: actions_.step_ev(-1); return;
    case kIsoNext:
    case kIsoPrevious: {
      int& index = actions_.iso_index();
      index = InputActions::clamp_index(index + (function == kIsoNext ? 1 : -1), 0,
                                        static_cast<int>(kIsoSteps.size()) - 1);
      actions_.apply_iso();
      return;
    }
    case kShutterNext:
    case kShutterPrevious:
      actions_.set_shutter_index(actions_.shutter_index() + (function == kShutterNext ? 1 : -1));
      actions_.apply_shutter();
      return;
    case kApertureNext:
    case kAperturePrevious:
      actions_.set_aperture_index(actions_.aperture_index() + (function == kApertureNext ? 1 : -1));
      actions_.apply_aperture();
      return;
    case kImageModeNext:
    case kImageModePrevious: {
      int& index = actions_.image_mode_index();
      index = InputActions::clamp_index(index + (function == kImageModeNext ? 1 : -1), 0,
                                        static_cast<int>(kImageModes.size()) - 1);
      actions_.apply_image_mode();
      return;
    }
    case kMenu: store_relaxed(hud.menu_active, load_relaxed(hud.menu_active) == 0 ? 1 : 0); return;
    case kFocusAssistant: actions_.set_focus_assistant(!load_relaxed(hud.focus_assistant_enabled)); return;
    case kInternalCamera:
      actions_.set_internal_camera_fullscreen(!load_relaxed(hud.internal_camera_fullscreen), false);
      return;
    case kOsd: actions_.set_osd_shown(!load_relaxed(hud.osd_enabled)); return;
    case kOrientationLock: actions_.set_orientation_locked(!actions_.orientation_locked()); return;
    case kPhotoVideo: camera.set_camera_mode(load_relaxed(hud.camera_work_mode) != 0 ? 0 : 1); return;
    case kShotRecord:
      if (load_relaxed(hud.camera_work_mode) != 0) {
        camera.set_recording(actions_.recording() ? 0 : 1);
      } else {
        camera.shoot_photo();
      }
      return;
    case kRecord: camera.set_recording(actions_.recording() ? 0 : 1); return;
    case kShot: camera.shoot_photo(); return;
    case kCenter:
      actions_.gimbal().set_camera_position(1);
      actions_.gimbal().set_camera_position(0);
      return;
    case kOnboardRecording:
      actions_.request_onboard_recording(!load_relaxed(actions_.records().config_record().record_enabled));
      return;
    default: return;
  }
}

}  // namespace qbx
