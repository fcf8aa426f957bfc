#include "tools/camsim/camera_model.h"

#include <algorithm>

#include "tools/camsim/setting_values.h"

namespace qbx::camsim {
namespace {

constexpr double kOpticalZoomPerSecond = 0.5;
constexpr std::int64_t kBatteryMsPerPercent = 120000;
constexpr std::int64_t kLowestBatteryPercent = 5;
constexpr std::uint16_t kAutofocusPosition = 620;

// Button byte 0: bit 2 the record button, bit 3 set on it for "start"; bit 4
// the shutter. Byte 4: the gimbal's position and orientation buttons. Bits
// 0-1 of byte 0 and bytes 2-3 are the playback buttons (playback_model.h).
constexpr std::uint8_t kRecordButton = 0x04;
constexpr std::uint8_t kRecordStart = 0x08;
constexpr std::uint8_t kShutterButton = 0x10;
constexpr std::uint8_t kRecentreButton = 0x01;
constexpr std::uint8_t kLockButton = 0x02;
constexpr std::uint8_t kUnlockButton = 0x08;
constexpr std::uint8_t kFaceUserButton = 0x10;

constexpr std::uint8_t kColourCodes[] = {0x00, 0x01, 0x04, 0x05, 0x06, 0x07, 0x0E, 0x10, 0x12, 0x13, 0x17};
constexpr std::uint8_t kSceneKeys[] = {0x3A, 0x3C, 0x38};
constexpr std::uint8_t kCustomWhiteBalance = 6;
constexpr std::uint8_t kLowestCustomLevel = 20;    // 2000 K
constexpr std::uint8_t kHighestCustomLevel = 100;  // 10000 K

template <std::size_t N>
std::optional<std::size_t> index_in(const std::uint8_t (&table)[N], std::uint8_t value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (table[i] == value) return i;
  }
  return std::nullopt;
}

bool offered(const ShotSettings& shot) {
  switch (shot.type) {
    case ShotType::Burst: return shot.photos == 3 || shot.photos == 5 || shot.photos == 7;
    case ShotType::Bracketing: return shot.photos == 3 || shot.photos == 5;
    case ShotType::SelfTimer:
    case ShotType::Interval: return shot.seconds > 0;
    default: return true;
  }
}

}  // namespace

CameraModel::CameraModel(std::int64_t now_ms, CameraKind kind)
    : kind_(kind), gimbal_(now_ms), clock_(now_ms), started_ms_(now_ms), now_ms_(now_ms) {}

void CameraModel::advance(std::int64_t now_ms) {
  if (now_ms <= now_ms_) return;
  const double seconds = static_cast<double>(now_ms - now_ms_) / 1000.0;
  optical_zoom_ = std::clamp(optical_zoom_ + optical_zoom_direction_ * kOpticalZoomPerSecond * seconds, 1.0,
                             kMaxOpticalZoom);
  gimbal_.advance(now_ms);
  now_ms_ = now_ms;
  capture_.advance(now_ms, settings_.photo_format, card_);
  playback_.advance(now_ms, card_);
}

void CameraModel::set_work_mode(WorkMode mode) {
  if (mode == work_mode_) return;
  interrupt();
  work_mode_ = mode;
}

void CameraModel::interrupt() {
  stop_recording();
  capture_.stop(now_ms_, card_);
  playback_.leave();
}

void CameraModel::press_buttons(const ButtonBytes& buttons, std::uint8_t dial) {
  ButtonBytes pressed{};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    pressed[i] = static_cast<std::uint8_t>(buttons[i] & ~buttons_held_[i]);
  }
  buttons_held_ = buttons;
  act_on_presses(pressed, buttons, dial);
}

// The record and shutter buttons bring the camera back from playback first.
void CameraModel::act_on_presses(const ButtonBytes& pressed, const ButtonBytes& held, std::uint8_t dial) {
  if (awake_) playback_.press(pressed, dial, card_, now_ms_);
  if ((pressed[0] & (kRecordButton | kShutterButton)) != 0) playback_.leave();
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

void CameraModel::set_shot_settings(const ShotSettings& shot) {
  if (!capture_.running() && offered(shot)) settings_.shot = shot;
}

void CameraModel::set_panorama(std::uint8_t kind) {
  if (!capture_.running() && (kind == 1 || kind == 3 || kind == 4 || kind == 5 || kind == 7))
    settings_.shot.panorama = kind;
}

void CameraModel::set_timelapse(std::uint16_t interval_x10, std::uint16_t duration) {
  if (capture_.running() || interval_x10 == 0) return;
  settings_.shot.timelapse_interval_x10 = interval_x10;
  settings_.shot.timelapse_duration = duration;
}

void CameraModel::set_colour(std::uint8_t code) {
  if (index_in(kColourCodes, code)) settings_.style.colour = code;
}

void CameraModel::set_scene_parameter(std::uint8_t key, std::uint8_t value) {
  if (const auto index = index_in(kSceneKeys, key)) settings_.style.scene[*index] = value;
}

void CameraModel::set_white_balance(std::uint8_t mode, std::uint8_t level) {
  if (mode > kCustomWhiteBalance || mode == 3) return;
  if (mode == kCustomWhiteBalance && (level < kLowestCustomLevel || level > kHighestCustomLevel)) return;
  settings_.white_balance = {mode, level};
}

void CameraModel::set_video_standard(std::uint8_t standard) {
  if (standard <= 1 && !recording()) settings_.video_standard = standard;
}

void CameraModel::set_aspect_ratio(std::uint8_t ratio) {
  if (ratio <= 1) settings_.aspect_ratio = ratio;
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
  interrupt();
  awake_ = false;
}

void CameraModel::restart() {
  interrupt();
  reset_settings();
  work_mode_ = WorkMode::Photo;
  buttons_held_ = {};
  awake_ = true;
}

void CameraModel::reset_settings() {
  if (recording() || capture_.running()) return;
  settings_ = CameraSettings{};
  optical_zoom_ = 1.0;
  optical_zoom_direction_ = 0;
}

void CameraModel::format_card() {
  if (recording() || capture_.running()) return;
  playback_.leave();
  card_.format();
}

std::uint32_t CameraModel::recording_seconds() const {
  return recording_since_ms_ ? static_cast<std::uint32_t>((now_ms_ - *recording_since_ms_) / 1000) : 0;
}

std::uint32_t CameraModel::free_card_mb() const {
  const std::uint32_t free = card_.free_mb();
  const std::uint32_t recording = video_mb(recorded_ms());
  return recording >= free ? 0 : free - recording;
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
}

// The video is written when its recording ends.
void CameraModel::stop_recording() {
  if (!recording()) return;
  const std::int64_t recorded = recorded_ms();
  recording_since_ms_.reset();
  card_.write_video(recorded);
}

void CameraModel::take_photo() {
  if (work_mode_ == WorkMode::Photo && awake_)
    capture_.shutter(settings_.shot, settings_.photo_format, now_ms_, card_);
}

std::int64_t CameraModel::recorded_ms() const {
  return recording_since_ms_ ? now_ms_ - *recording_since_ms_ : 0;
}

}  // namespace qbx::camsim
