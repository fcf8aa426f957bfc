#include "tools/camsim/camera_model.h"

#include <algorithm>

#include "tools/camsim/setting_values.h"

namespace qbx::camsim {
namespace {

constexpr double kOpticalZoomPerSecond = 0.5;
constexpr std::int64_t kCardMb = 29800;
constexpr std::int64_t kPhotoMb = 6;
constexpr std::int64_t kVideoMsPerMb = 100;  // 10 MB a second
constexpr std::int64_t kBatteryMsPerPercent = 120000;
constexpr std::int64_t kLowestBatteryPercent = 5;
constexpr std::uint16_t kAutofocusPosition = 620;

// Button byte 0: bit 2 the record button, bit 3 set on it for "start"; bit 4
// the shutter. Byte 4: the gimbal's position and orientation buttons.
constexpr std::uint8_t kRecordButton = 0x04;
constexpr std::uint8_t kRecordStart = 0x08;
constexpr std::uint8_t kShutterButton = 0x10;
constexpr std::uint8_t kRecentreButton = 0x01;
constexpr std::uint8_t kLockButton = 0x02;
constexpr std::uint8_t kUnlockButton = 0x08;
constexpr std::uint8_t kFaceUserButton = 0x10;

}  // namespace

CameraModel::CameraModel(std::int64_t now_ms)
    : gimbal_(now_ms), clock_(now_ms), started_ms_(now_ms), now_ms_(now_ms) {}

void CameraModel::advance(std::int64_t now_ms) {
  if (now_ms <= now_ms_) return;
  const double seconds = static_cast<double>(now_ms - now_ms_) / 1000.0;
  optical_zoom_ = std::clamp(optical_zoom_ + optical_zoom_direction_ * kOpticalZoomPerSecond * seconds, 1.0,
                             kMaxOpticalZoom);
  gimbal_.advance(now_ms);
  now_ms_ = now_ms;
}

void CameraModel::set_work_mode(WorkMode mode) {
  if (mode == work_mode_) return;
  stop_recording();
  work_mode_ = mode;
}

void CameraModel::press_buttons(const ButtonBytes& buttons) {
  ButtonBytes pressed{};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    pressed[i] = static_cast<std::uint8_t>(buttons[i] & ~buttons_held_[i]);
  }
  buttons_held_ = buttons;
  act_on_presses(pressed, buttons);
}

void CameraModel::act_on_presses(const ButtonBytes& pressed, const ButtonBytes& held) {
  if ((pressed[0] & kRecordButton) != 0) {
    if ((held[0] & kRecordStart) != 0) {
      start_recording();
    } else {
      stop_recording();
    }
  }
  if ((pressed[0] & kShutterButton) != 0) take_photo();
  if ((pressed[4] & kRecentreButton) != 0) gimbal_.recentre();
  if ((pressed[4] & kFaceUserButton) != 0) gimbal_.face_the_user();
  if ((pressed[4] & kUnlockButton) != 0) {
    gimbal_.set_locked(false);
  } else if ((pressed[4] & kLockButton) != 0) {
    gimbal_.set_locked(true);
  }
}

void CameraModel::set_photo_format(std::uint8_t format) {
  if (format <= 2) settings_.photo_format = format;
}

void CameraModel::set_video_format(VideoFormat format) {
  if (recording() || !is_resolution_code(format.resolution) || !is_frame_rate_code(format.frame_rate)) return;
  settings_.video_format = format;
}

void CameraModel::set_ev_code(std::uint8_t code) {
  if (is_ev_code(code)) settings_.exposure.ev_code = code;
}

void CameraModel::set_iso_code(std::uint8_t code) {
  if (is_iso_code(code)) settings_.exposure.iso_code = code;
}

void CameraModel::set_shutter_code(std::uint32_t code) {
  if (is_shutter_code(code)) settings_.exposure.shutter_code = code;
}

void CameraModel::set_aperture(std::uint16_t aperture_x100) {
  if (const auto stop = nearest_f_stop(aperture_x100)) settings_.exposure.aperture_x100 = *stop;
}

void CameraModel::set_exposure_program(std::uint8_t program) {
  if (program >= 1 && program <= 4) settings_.exposure.program = program;
}

void CameraModel::set_anti_flicker(std::uint8_t mode) {
  if (mode <= 2) settings_.exposure.anti_flicker = mode;
}

void CameraModel::set_autofocus(bool on) {
  Focus& focus = settings_.focus;
  if (!on) {
    focus.type = FocusType::Manual;
    return;
  }
  if (focus.type == FocusType::Manual) focus.type = FocusType::Single;
  focus.position = kAutofocusPosition;
}

void CameraModel::set_continuous_autofocus(bool on) {
  if (settings_.focus.type == FocusType::Manual) return;
  settings_.focus.type = on ? FocusType::Continuous : FocusType::Single;
}

void CameraModel::set_focus_point(float x, float y) {
  // The negated comparisons also turn away NaN.
  if (!(x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f)) return;
  settings_.focus.point_x = x;
  settings_.focus.point_y = y;
}

void CameraModel::set_manual_focus(std::uint16_t position) {
  if (settings_.focus.type == FocusType::Manual) settings_.focus.position = std::min(position, kFocusRange);
}

void CameraModel::set_digital_zoom(std::uint8_t percent) {
  if (percent >= 100 && percent <= 200) settings_.digital_zoom_percent = percent;
}

void CameraModel::sleep() {
  stop_recording();
  awake_ = false;
}

void CameraModel::restart() {
  stop_recording();
  reset_settings();
  work_mode_ = WorkMode::Photo;
  buttons_held_ = {};
  awake_ = true;
}

void CameraModel::reset_settings() {
  if (recording()) return;
  settings_ = CameraSettings{};
  optical_zoom_ = 1.0;
  optical_zoom_direction_ = 0;
}

void CameraModel::format_card() {
  if (recording()) return;
  photos_ = 0;
  videos_ = 0;
  earlier_recordings_ms_ = 0;
}

std::uint32_t CameraModel::recording_seconds() const {
  return recording_since_ms_ ? static_cast<std::uint32_t>((now_ms_ - *recording_since_ms_) / 1000) : 0;
}

std::uint32_t CameraModel::free_card_mb() const {
  const std::int64_t used = photos_ * kPhotoMb + recorded_ms() / kVideoMsPerMb;
  return static_cast<std::uint32_t>(std::max<std::int64_t>(0, kCardMb - used));
}

std::uint16_t CameraModel::battery_percent() const {
  const std::int64_t used = (now_ms_ - started_ms_) / kBatteryMsPerPercent;
  return static_cast<std::uint16_t>(std::max(kLowestBatteryPercent, 100 - used));
}

float CameraModel::lens_factor() const {
  return static_cast<float>(optical_zoom_ * settings_.digital_zoom_percent / 100.0);
}

void CameraModel::start_recording() {
  if (work_mode_ != WorkMode::Video || recording() || !awake_ || free_card_mb() == 0) return;
  recording_since_ms_ = now_ms_;
  ++videos_;
}

void CameraModel::stop_recording() {
  if (!recording()) return;
  earlier_recordings_ms_ += now_ms_ - *recording_since_ms_;
  recording_since_ms_.reset();
}

void CameraModel::take_photo() {
  if (work_mode_ == WorkMode::Photo && awake_ && free_card_mb() >= kPhotoMb) ++photos_;
}

std::int64_t CameraModel::recorded_ms() const {
  return earlier_recordings_ms_ + (recording_since_ms_ ? now_ms_ - *recording_since_ms_ : 0);
}

}  // namespace qbx::camsim
