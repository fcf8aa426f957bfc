#include "daemon/telemetry/push_decoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "common/relaxed.h"
#include "common/text.h"
#include "daemon/viewer/message_bytes.h"

namespace qbx {
namespace {

// Push kinds by their total length.
constexpr std::size_t kPowerStateLength = 15;
constexpr std::size_t kRestartTriggerLength = 18;
constexpr std::size_t kCounterLength = 22;
constexpr std::size_t kGimbalAttitudeLength = 25;
constexpr std::size_t kCameraStatusLength = 49;
constexpr std::size_t kCameraStatusLongLength = 50;
constexpr std::size_t kAuxiliaryLength = 52;
constexpr std::size_t kLensLength = 53;
constexpr std::size_t kLensLongLength = 59;
constexpr std::size_t kPlaybackLength = 54;
constexpr std::size_t kHistogramLength = 77;
constexpr std::size_t kSettingsLength = 85;
constexpr std::size_t kSettingsLongLength = 104;

constexpr std::size_t kCommandTypeAt = 8;
constexpr std::size_t kCommandSetAt = 9;
constexpr std::size_t kCommandIdAt = 10;

constexpr std::uint8_t kRestartNotWanted = 0x80;
constexpr std::uint8_t kRestartWanted = 0x84;

// Degrees per raw unit of the gimbal attitude report.
constexpr double kPitchUpDegreesPerUnit = 0.12968299711815562;    // 45/347
constexpr double kPitchDownDegreesPerUnit = 0.10440835266821347;  // about 45/431
constexpr double kRollDegreesPerUnit = 0.12244897959183675;       // about 6/49, sign inverted
constexpr double kYawDegreesPerUnit = 0.10736196319018405;        // 35/326
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// Status message types.
constexpr std::uint8_t kAttitudeMessage = 0;
constexpr std::uint8_t kAuxiliaryMessage = 1;
constexpr std::uint8_t kCameraStatusMessage = 7;
constexpr std::uint8_t kGimbalModeMessage = 8;
constexpr std::uint8_t kRawAttitudeMessage = 10;
constexpr std::uint8_t kLensMessage = 12;
constexpr std::uint8_t kFocusPointMessage = 13;
constexpr std::uint8_t kHistogramMessage = 14;
constexpr std::uint8_t kLensByteMessage = 16;

// A signed 16-bit message field, truncated toward zero. Values beyond the
// field stop at its ends and NaN gives 0: a damaged push cannot make the
// conversion undefined.
std::uint16_t i16_field(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0)));
}

// Position on the focus scale in percent, one byte; a report without a scale
// gives 0.
std::uint8_t focus_percent_of(std::uint16_t position, std::uint16_t scale) {
  if (scale == 0) return 0;
  const float percent = static_cast<float>(position) / static_cast<float>(scale) * 100.0f;
  return static_cast<std::uint8_t>(std::min(percent, 255.0f));
}

// Keeps the stores before it ahead of the stores after it, as seen from the
// processes that read the gimbal block between its updating flags.
// ThreadSanitizer models no fences; its builds check the daemon's own
// threads, none of which reads the block.
void order_stores() {
#if !defined(__SANITIZE_THREAD__)
  std::atomic_thread_fence(std::memory_order_release);
#endif
}

struct AngleFields {
  char (&text)[10];
  double& radians;
  double& sine;
  double& cosine;
};

void store_angle(double degrees, const AngleFields& fields) {
  char text[32];
  std::snprintf(text, sizeof text, "%1.0f", degrees);
  copy_text(fields.text, text);
  const double radians = degrees * kRadiansPerDegree;
  store_relaxed(fields.radians, radians);
  store_relaxed(fields.sine, std::sin(radians));
  store_relaxed(fields.cosine, std::cos(radians));
}

}  // namespace

void PushDecoder::decode(const PushBytes& push, std::int32_t now) {
  switch (push.length()) {
    case kPowerStateLength: return power_state(push);
    case kRestartTriggerLength: return restart_trigger(push);
    case kCounterLength: return counter(push);
    case kGimbalAttitudeLength: return gimbal_attitude(push);
    case kCameraStatusLength:
    case kCameraStatusLongLength: return camera_status(push);
    case kAuxiliaryLength: return auxiliary(push);
    case kLensLength:
    case kLensLongLength: return lens(push);
    case kPlaybackLength: return playback(push);
    case kHistogramLength: return histogram(push, now);
    case kSettingsLength:
    case kSettingsLongLength: return settings_.decode(push);
    default: return;
  }
}

void PushDecoder::power_state(const PushBytes& push) {
  if (push.u8(kCommandTypeAt) != 0 || push.u8(kCommandSetAt) != 0x09 || push.u8(kCommandIdAt) != 0x52) return;
  store_relaxed(records_.hud_record().power_flag, push.u8(11) == 1 ? 1 : 0);
}

void PushDecoder::restart_trigger(const PushBytes& push) {
  if (push.u8(kCommandTypeAt) != 0) return;
  std::uint8_t& restart_flag = records_.hud_record().restart_flag;
  switch (push.u8(12)) {
    case kRestartNotWanted: store_relaxed(restart_flag, 0); return;
    case kRestartWanted:
      store_relaxed(restart_flag, 1);
      operations_.camera_power("restart");
      return;
    default: return;
  }
}

void PushDecoder::counter(const PushBytes& push) {
  store_relaxed(records_.hud_record().cam_counter, push.u24(14));
}

void PushDecoder::gimbal_attitude(const PushBytes& push) {
  if (push.u8(kCommandSetAt) != 0x04 || push.u8(kCommandIdAt) != 0x05) return;
  const std::int16_t raw_pitch = push.i16(11);
  const std::int16_t raw_roll = push.i16(13);
  const std::int16_t raw_yaw = push.i16(15);
  const double pitch = raw_pitch * (raw_pitch >= 0 ? kPitchUpDegreesPerUnit : kPitchDownDegreesPerUnit);
  // The sign is inverted on the integer, so that a level roll is 0, not -0.
  const double roll = -raw_roll * kRollDegreesPerUnit;
  const double yaw = raw_yaw * kYawDegreesPerUnit;
  const std::uint8_t mode_zero = push.u8(17) == 0 ? 1 : 0;

  // Readers of the shared record skip the block while the flag is set.
  HudRecord& hud = records_.hud_record();
  store_relaxed(hud.gimbal_updating, 1);
  order_stores();
  store_angle(yaw, {hud.gimbal_yaw_text, hud.gimbal_yaw_rad, hud.gimbal_yaw_sin, hud.gimbal_yaw_cos});
  store_angle(pitch,
              {hud.gimbal_pitch_text, hud.gimbal_pitch_rad, hud.gimbal_pitch_sin, hud.gimbal_pitch_cos});
  store_angle(roll, {hud.gimbal_roll_text, hud.gimbal_roll_rad, hud.gimbal_roll_sin, hud.gimbal_roll_cos});
  store_relaxed(hud.gimbal_mode_zero, mode_zero);
  order_stores();
  store_relaxed(hud.gimbal_updating, 0);

  viewers_.send_status7w(kAttitudeMessage, i16_field(yaw * 100.0), i16_field(pitch * 100.0),
                         i16_field(roll * 100.0));
  viewers_.send_status7w(kRawAttitudeMessage, push.u16(15), push.u16(11), push.u16(13));
  viewers_.send_status7w(kGimbalModeMessage, mode_zero, 0, 0);
}

void PushDecoder::camera_status(const PushBytes& push) {
  HudRecord& hud = records_.hud_record();
  store_relaxed(hud.cam_status_20, push.u32(20));
  store_relaxed(hud.cam_status_24, push.u32(24));
  store_relaxed(hud.cam_status_28, push.u32(28));
  store_relaxed(hud.cam_status_40, push.u16(40));
  store_relaxed(hud.cam_status_11, push.u8(11));
  store_relaxed(hud.cam_status_42, push.u8(42));
  store_relaxed(hud.cam_status_13, push.u8(13));
  store_relaxed(hud.cam_status_44, push.u8(44));
  store_relaxed(hud.camera_work_mode, push.u8(15));
  store_relaxed(hud.camera_status_valid, 1);
  camera_.interval_shooting_active.store(push.bit(13, 4), std::memory_order_relaxed);
  // A shot under way (byte 13 bit 3) with byte 11 bit 5 and byte 42 bit 0
  // both clear would hang until released, so the box releases it.
  if (push.bit(13, 3) && !push.bit(11, 5) && !push.bit(42, 0)) operations_.stop_shot();
  send_camera_status();
}

void PushDecoder::send_camera_status() {
  const HudRecord& hud = records_.hud_record();
  std::array<std::uint8_t, 24> message{};
  message[0] = kCameraStatusMessage;
  message[1] = load_relaxed(hud.camera_work_mode);
  message[2] = load_relaxed(hud.cam_status_11);
  put_u32(&message[3], load_relaxed(hud.cam_status_20));
  put_u32(&message[7], load_relaxed(hud.cam_status_24));
  put_u32(&message[11], load_relaxed(hud.cam_status_28));
  put_u16(&message[15], load_relaxed(hud.cam_status_40));
  put_u32(&message[17], load_relaxed(hud.cam_counter));
  message[21] = load_relaxed(hud.cam_status_42);
  message[22] = load_relaxed(hud.cam_status_13);
  message[23] = load_relaxed(hud.cam_status_44);
  viewers_.send_to_viewers(message.data(), message.size(), 0);
}

void PushDecoder::auxiliary(const PushBytes& push) {
  HudRecord& hud = records_.hud_record();
  store_relaxed(hud.aux_value_25, push.u16(25));
  store_relaxed(hud.aux_value_12, push.u16(12));
  store_relaxed(hud.aux_state_11, push.u8(11));
  viewers_.send_status7w(kAuxiliaryMessage, push.u8(11), push.u16(12), push.u16(25));
  store_relaxed(records_.config_record().aux_state_copy, push.u8(11));
}

void PushDecoder::lens(const PushBytes& push) {
  HudRecord& hud = records_.hud_record();
  const std::uint8_t focus_mode_before = load_relaxed(hud.focus_mode);
  const std::uint16_t scale = push.u16(12);
  const std::uint8_t focus_percent = focus_percent_of(push.u16(14), scale);
  store_relaxed(hud.focus_percent, focus_percent);
  camera_.focus_range_max.store(scale, std::memory_order_relaxed);

  const double lens_x100 = std::round(static_cast<double>(push.f32(16)) * 100.0);  // halves away from zero
  store_relaxed(hud.lens_factor, lens_x100 * 0.01);
  store_relaxed(hud.lens_valid, 1);
  store_relaxed(hud.lens_flag_b, push.bit(11, 2) ? 1 : 0);
  store_relaxed(hud.autofocus_active, push.bit(11, 0) ? 1 : 0);

  const float focus_x = push.f32(24);
  const float focus_y = push.f32(28);
  store_relaxed(hud.camera_focus_x, static_cast<double>(focus_x));
  store_relaxed(hud.camera_focus_y, static_cast<double>(focus_y));
  store_relaxed(hud.lens_byte_32, push.u8(32));
  camera_.focus_assistant_flags.store(push.u8(42), std::memory_order_relaxed);

  viewers_.send_status7(kLensByteMessage, push.u8(32), focus_mode_before, 0, 0, 0, 0);
  const auto lens_flags = static_cast<std::uint16_t>((push.bit(11, 0) ? 2 : 0) + (push.bit(11, 2) ? 1 : 0));
  viewers_.send_status7w(kLensMessage, lens_flags, focus_percent, i16_field(lens_x100));
  viewers_.send_status7w(kFocusPointMessage, i16_field(static_cast<double>(focus_x * 10000.0f)),
                         i16_field(static_cast<double>(focus_y * 10000.0f)), push.u8(42));
}

void PushDecoder::playback(const PushBytes& push) {
  HudRecord& hud = records_.hud_record();
  store_relaxed(hud.playback_state, push.u8(11));
  constexpr std::size_t kValueAt[] = {15, 17, 20, 22, 24};  // byte 19 is not one of them
  for (std::size_t i = 0; i < std::size(kValueAt); ++i)
    store_relaxed(hud.playback_values[i], push.u16(kValueAt[i]));
}

void PushDecoder::histogram(const PushBytes& push, std::int32_t now) {
  HudRecord& hud = records_.hud_record();
  std::array<std::uint8_t, 1 + sizeof hud.histogram> message{};
  message[0] = kHistogramMessage;
  for (std::size_t i = 0; i < sizeof hud.histogram; ++i) {
    message[1 + i] = push.u8(11 + i);
    store_relaxed(hud.histogram[i], message[1 + i]);
  }
  store_relaxed(hud.histogram_ms, now);
  viewers_.send_to_viewers(message.data(), message.size(), 0);
}

}  // namespace qbx
