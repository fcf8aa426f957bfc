#include "daemon/inputs/rc_input.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "common/relaxed.h"

namespace qbx {

namespace {

using namespace std::chrono_literals;

enum RcFunction : int {
  kPan = 0,
  kTilt = 1,
  kRecord = 2,
  kRecordShot = 3,
  kEv = 5,
  kZoom = 6,
  kFocus = 7,
  kFocusPan = 9,
  kFocusTilt = 10,
  kDigitalZoom = 11,
  kDigitalZoomSpeed = 12,
  kIso = 13,
  kShutter = 14,
  kAperture = 15,
  kImageMode = 16,
  kFocusAssistant = 17,
  kCenter = 18,
  kInternalCamera = 19,
  kOsd = 20,
  kOrientationLock = 21,
  kOnboardRecording = 22,
};

constexpr double kSwitchOn = 0.3;
constexpr double kStepRelease = 0.1;

// The reader is another process: a value out of its range is held to it,
// and one that is no number counts as the stick at rest.
double held(double value, double low, double high) {
  return std::isnan(value) ? 0.0 : std::clamp(value, low, high);
}

}  // namespace

bool RcInput::present(int function) const {
  return load_relaxed(actions_.records().hud_record().rc_function_present[function]) != 0;
}

double RcInput::centred(int function) const {
  return held(load_relaxed(actions_.records().hud_record().rc_function_centred[function]), -1.0, 1.0);
}

double RcInput::absolute(int function) const {
  return held(load_relaxed(actions_.records().hud_record().rc_function_absolute[function]), 0.0, 1.0);
}

void RcInput::run_rc_half() {
  const HudRecord& hud = actions_.records().hud_record();
  const bool active = load_relaxed(actions_.records().config_record().rc_input_enabled) &&
                      load_relaxed(hud.rc_input_state) == kReceiving && load_relaxed(hud.menu_active) == 0;
  if (!active) {
    if (was_active_) {
      actions_.motion().pan_speed.store(0, std::memory_order_relaxed);
      actions_.motion().tilt_speed.store(0, std::memory_order_relaxed);
      was_active_ = false;
    }
    return;
  }
  was_active_ = true;
  gimbal();
  record();
  record_shot();
  ev();
  zoom();
  focus();
  focus_point();
  digital_zoom();
  digital_zoom_speed();
  iso();
  shutter();
  aperture();
  image_mode();
  focus_assistant();
  center();
  osd();
  internal_camera();
  orientation_lock();
  onboard_recording();
}

void RcInput::gimbal() {
  if (!present(kPan) || !present(kTilt)) return;
  const ConfigRecord& config = actions_.records().config_record();
  if (load_relaxed(config.rc_input_abs)) {
    const double tilt = absolute(kTilt);
    const int yaw = integer_part(absolute(kPan) * 3200 - 1600);
    const int pitch = tilt > 0.5 ? integer_part((tilt - 0.5) * -2400) : integer_part((0.5 - tilt) * 1000);
    actions_.gimbal().set_gimbal_angle(yaw, pitch);
    return;
  }
  MotionState& motion = actions_.motion();
  const int pan = integer_part(centred(kPan) * 40 * load_relaxed(config.rc_input_speed_pan));
  const int tilt = integer_part(centred(kTilt) * 40 * load_relaxed(config.rc_input_speed_tilt));
  motion.rc_pan_speed.store(pan, std::memory_order_relaxed);
  motion.rc_tilt_speed.store(tilt, std::memory_order_relaxed);
  actions_.gimbal().set_gimbal_speed(
      integer_part(static_cast<double>(pan) + motion.viewer_pan_speed.load(std::memory_order_relaxed)),
      integer_part(static_cast<double>(tilt) + motion.viewer_tilt_speed.load(std::memory_order_relaxed)));
}

void RcInput::record() {
  if (!present(kRecord)) return;
  CameraOperations& camera = actions_.operations();
  const int mode = load_relaxed(actions_.records().hud_record().camera_work_mode);
  if (centred(kRecord) > 0.5) {
    if (!record_latch_) {
      if (mode != 0) {
        camera.set_recording(1);
      } else {
        camera.shoot_photo();
      }
    }
    record_latch_ = true;
  } else if (record_latch_) {
    if (mode == 1) camera.set_recording(0);
    record_latch_ = false;
  }
}

void RcInput::record_shot() {
  if (!present(kRecordShot)) return;
  CameraOperations& camera = actions_.operations();
  const int mode = load_relaxed(actions_.records().hud_record().camera_work_mode);
  const double stick = centred(kRecordShot);
  if (stick > 0.5 && !record_shot_latch_) {
    if (mode != 1) {
      camera.set_camera_mode(1);
      pause_.wait(200ms);
    }
    camera.set_recording(1);
    record_shot_latch_ = true;
  } else if (stick < -0.5 && !record_shot_latch_) {
    if (mode != 0) {
      camera.set_camera_mode(0);
      pause_.wait(500ms);
    }
    camera.shoot_photo();
    record_shot_latch_ = true;
  } else if (stick >= -0.5 && stick <= 0.5 && record_shot_latch_) {
    if (mode == 1) camera.set_recording(0);
    record_shot_latch_ = false;
  }
}

void RcInput::ev() {
  if (present(kEv)) actions_.apply_ev(integer_part(absolute(kEv) * 19));
}

void RcInput::zoom() {
  if (!present(kZoom)) return;
  const int direction = integer_part(centred(kZoom) * 5);
  if (direction == actions_.optical_zoom_state()) return;
  actions_.operations().move_optical_zoom(direction);
  actions_.optical_zoom_state() = direction;
}

void RcInput::focus() {
  if (present(kFocus)) actions_.filter_focus(absolute(kFocus));
}

void RcInput::focus_point() {
  if (!present(kFocusPan) || !present(kFocusTilt)) return;
  const ConfigRecord& config = actions_.records().config_record();
  actions_.move_focus_point(centred(kFocusPan) * 0.0005 * load_relaxed(config.rc_input_speed_pan),
                            centred(kFocusTilt) * 0.0005 * load_relaxed(config.rc_input_speed_tilt));
}

// Small wobbles of the stick (a level or two) are no request.
void RcInput::digital_zoom() {
  if (!present(kDigitalZoom)) return;
  const int level = integer_part(absolute(kDigitalZoom) * 100);
  int& target = actions_.digital_zoom_target();
  if (std::abs(level - target) < 2) return;
  actions_.operations().set_digital_zoom(level);
  target = level;
}

void RcInput::digital_zoom_speed() {
  if (!present(kDigitalZoomSpeed)) return;
  actions_.motion().digital_zoom_speed.store(integer_part(centred(kDigitalZoomSpeed) * 5),
                                             std::memory_order_relaxed);
}

int RcInput::step(int function, bool& latch) {
  const double stick = centred(function);
  int change = 0;
  if (!latch && stick > kSwitchOn) change = 1;
  if (!latch && stick < -kSwitchOn) change = -1;
  if (change != 0) latch = true;
  if (stick > -kStepRelease && stick < kStepRelease) latch = false;
  return change;
}

// The comparison with the index last applied runs on every pass, so a
// change of the camera's mode or reported index is applied at once.
void RcInput::iso() {
  if (!present(kIso)) return;
  int& index = actions_.iso_index();
  index =
      InputActions::clamp_index(index + step(kIso, iso_latch_), 0, static_cast<int>(kIsoSteps.size()) - 1);
  actions_.apply_iso();
}

void RcInput::shutter() {
  if (!present(kShutter)) return;
  actions_.set_shutter_index(actions_.shutter_index() + step(kShutter, shutter_latch_));
  actions_.apply_shutter();
}

void RcInput::aperture() {
  if (!present(kAperture)) return;
  actions_.set_aperture_index(actions_.aperture_index() + step(kAperture, aperture_latch_));
  actions_.apply_aperture();
}

void RcInput::image_mode() {
  if (!present(kImageMode)) return;
  int& index = actions_.image_mode_index();
  index = InputActions::clamp_index(index + step(kImageMode, image_mode_latch_), 0,
                                    static_cast<int>(kImageModes.size()) - 1);
  actions_.apply_image_mode();
}

void RcInput::focus_assistant() {
  if (present(kFocusAssistant)) actions_.set_focus_assistant(centred(kFocusAssistant) > kSwitchOn);
}

void RcInput::center() {
  if (!present(kCenter)) return;
  if (centred(kCenter) <= kSwitchOn) {
    center_latch_ = false;
    return;
  }
  if (center_latch_) return;
  actions_.gimbal().set_camera_position(1);
  actions_.gimbal().set_camera_position(0);
  center_latch_ = true;
}

void RcInput::osd() {
  if (present(kOsd)) actions_.set_osd_shown(centred(kOsd) < kSwitchOn);
}

void RcInput::internal_camera() {
  if (!present(kInternalCamera)) return;
  const bool on = centred(kInternalCamera) > kSwitchOn;
  if (on == internal_camera_latch_) return;
  actions_.set_internal_camera_fullscreen(on, true);
  internal_camera_latch_ = on;
}

void RcInput::orientation_lock() {
  if (!present(kOrientationLock)) return;
  const bool locked = centred(kOrientationLock) > kSwitchOn;
  if (locked != actions_.orientation_locked()) actions_.set_orientation_locked(locked);
}

void RcInput::onboard_recording() {
  if (!present(kOnboardRecording)) return;
  const bool on = centred(kOnboardRecording) > kSwitchOn;
  if (on == onboard_recording_latch_) return;
  onboard_recording_latch_ = on;
  actions_.request_onboard_recording(on);
}

}  // namespace qbx
