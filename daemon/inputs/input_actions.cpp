#include "daemon/inputs/input_actions.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "common/box_tools.h"
#include "common/log.h"
#include "common/relaxed.h"
#include "daemon/camera/exposure_tables.h"

namespace qbx {

namespace {

// The focus point stands in a record that other processes write too; one
// that is no number starts again from the centre.
double focus_coordinate(double value) {
  return std::isnan(value) ? 0.5 : std::clamp(value, 0.0, 1.0);
}

constexpr std::string_view kOnboardRecordingOn = R"({"cmd":"updateparam","name":"rec_enabled","value":"1"})";
constexpr std::string_view kOnboardRecordingOff = R"({"cmd":"updateparam","name":"rec_enabled","value":"0"})";

}  // namespace

int integer_part(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::clamp(value, static_cast<double>(-INT_MAX), static_cast<double>(INT_MAX)));
}

int InputActions::clamp_index(int index, int low, int high) {
  return std::clamp(index, low, high);
}

bool InputActions::video_mode() const {
  return load_relaxed(records_.hud_record().camera_work_mode) == 1;
}

bool InputActions::recording() const {
  return (load_relaxed(records_.hud_record().cam_status_11) & 0xC0) == 0x80;
}

void InputActions::apply_ev(int index) {
  index = clamp_index(index, 0, static_cast<int>(kEvSteps.size()) - 1);
  if (index == ev_index_sent_) return;
  operations_.set_ev(kEvSteps[static_cast<std::size_t>(index)]);
  ev_index_sent_ = index;
}

void InputActions::apply_iso() {
  if (iso_index_ == iso_index_sent_) return;
  operations_.set_iso(kIsoSteps[static_cast<std::size_t>(iso_index_)]);
  iso_index_sent_ = iso_index_;
}

int InputActions::shutter_index() const {
  return camera_.shutter_index.load(std::memory_order_relaxed);
}

void InputActions::set_shutter_index(int index) {
  camera_.shutter_index.store(clamp_index(index, first_shutter(), kLastShutter), std::memory_order_relaxed);
}

void InputActions::apply_shutter() {
  const int index = shutter_index();
  if (index == camera_.shutter_index_sent.load(std::memory_order_relaxed)) return;
  const std::string text(kShutterTexts[static_cast<std::size_t>(clamp_index(index, 0, kLastShutter))]);
  operations_.set_shutter(text.c_str());
  camera_.shutter_index_sent.store(index, std::memory_order_relaxed);
}

int InputActions::aperture_index() const {
  return camera_.aperture_index.load(std::memory_order_relaxed);
}

void InputActions::set_aperture_index(int index) {
  camera_.aperture_index.store(clamp_index(index, 0, kLastAperture), std::memory_order_relaxed);
}

void InputActions::apply_aperture() {
  const int index = aperture_index();
  if (index == camera_.aperture_index_sent.load(std::memory_order_relaxed)) return;
  operations_.set_aperture(
      static_cast<float>(kApertureTable[static_cast<std::size_t>(clamp_index(index, 0, kLastAperture))]));
  camera_.aperture_index_sent.store(index, std::memory_order_relaxed);
}

void InputActions::apply_image_mode() {
  if (image_mode_index_ == image_mode_index_sent_) return;
  operations_.set_image_mode(kImageModes[static_cast<std::size_t>(image_mode_index_)]);
  image_mode_index_sent_ = image_mode_index_;
}

// A step of the filter moves the focus by a whole percent at most once per
// pass; a held input converges and then sends nothing.
void InputActions::filter_focus(double value) {
  focus_smoothed_ = value * 5 + focus_smoothed_ * 0.95;
  const int step = integer_part(100 - focus_smoothed_);
  if (step == focus_last_step_) return;
  if (load_relaxed(records_.hud_record().autofocus_active) == 0)
    operations_.set_manual_focus(focus_smoothed_);
  focus_last_step_ = step;
}

void InputActions::move_focus_point(double dx, double dy) {
  HudRecord& hud = records_.hud_record();
  const double x = focus_coordinate(focus_coordinate(load_relaxed(hud.focus_point_x)) + dx);
  const double y = focus_coordinate(focus_coordinate(load_relaxed(hud.focus_point_y)) + dy);
  store_relaxed(hud.focus_point_x, x);
  store_relaxed(hud.focus_point_y, y);
  if (x == motion_.noted_focus_x.load(std::memory_order_relaxed) &&
      y == motion_.noted_focus_y.load(std::memory_order_relaxed)) {
    return;
  }
  focus_change_ms_ = clock_.now_ms();
  motion_.noted_focus_x.store(x, std::memory_order_relaxed);
  motion_.noted_focus_y.store(y, std::memory_order_relaxed);
}

void InputActions::send_focus_point_when_settled() {
  if (focus_change_ms_ == 0 || elapsed_ms(clock_.now_ms(), focus_change_ms_) <= kFocusSettleMs) return;
  const HudRecord& hud = records_.hud_record();
  if (load_relaxed(hud.autofocus_active) == 1) {
    operations_.set_focus_point(static_cast<float>(load_relaxed(hud.focus_point_x)),
                                static_cast<float>(1 - load_relaxed(hud.focus_point_y)));
  }
  focus_change_ms_ = 0;
}

void InputActions::set_orientation_locked(bool locked) {
  orientation_locked_ = locked;
  gimbal_.set_orientation_lock(locked ? 1 : 0);
}

void InputActions::set_focus_assistant(bool on) {
  store_relaxed(records_.config_record().focus_assistant_enabled, on);
  store_relaxed(records_.hud_record().focus_assistant_enabled, on);
}

void InputActions::set_internal_camera_fullscreen(bool on, bool persist) {
  store_relaxed(records_.config_record().internal_camera_fullscreen, on);
  store_relaxed(records_.hud_record().internal_camera_fullscreen, on);
  if (persist) config_writer_.write_config();
  run_box_tool({"killall", "-q", "raspivid"});
}

void InputActions::set_osd_shown(bool shown) {
  store_relaxed(records_.hud_record().osd_enabled, shown);
}

// Written last byte first: the poller takes the field up once its first
// byte is set, and then finds the whole text.
void InputActions::request_onboard_recording(bool on) {
  const std::string_view command = on ? kOnboardRecordingOn : kOnboardRecordingOff;
  auto& pending = records_.hud_record().pending_command;
  for (std::size_t i = sizeof pending; i-- > 0;)
    store_relaxed(pending[i], i < command.size() ? command[i] : '\0');
}

}  // namespace qbx
