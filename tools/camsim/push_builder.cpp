#include "tools/camsim/push_builder.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qbx::camsim {
namespace {

constexpr std::uint8_t kBoxAddress = 0x02;
constexpr std::uint8_t kPushType = 0x00;
constexpr std::uint8_t kRecordingBits = 0x80;  // bits 7-6 = binary 10
constexpr std::uint8_t kNoRestartWanted = 0x80;
constexpr std::uint8_t kShotRunningBit = 0x10;
constexpr std::size_t kHistogramBins = 64;

constexpr std::array<PushLayout, kPushKinds> kLayouts = {{
    {25, 0x04, 0x04, 0x05},   // gimbal attitude
    {49, 0x01, 0x02, 0x80},   // camera status
    {53, 0x01, 0x02, 0x82},   // lens
    {104, 0x01, 0x02, 0x81},  // settings
    {15, 0x09, 0x09, 0x52},   // power state
    {22, 0x01, 0x02, 0x83},   // counter
    {52, 0x09, 0x09, 0x54},   // auxiliary
    {18, 0x09, 0x09, 0x53},   // restart trigger
    {77, 0x01, 0x02, 0x61},   // histogram
    {54, 0x01, 0x02, 0x84},   // playback
}};

constexpr const char* kNames[kPushKinds] = {
    "gimbal attitude", "camera status",   "lens",      "settings", "power state", "counter",
    "auxiliary",       "restart trigger", "histogram", "playback"};

std::size_t index_of(PushKind kind) {
  return static_cast<std::size_t>(kind);
}

std::int16_t to_raw(double value) {
  return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

class Fields {
 public:
  explicit Fields(Push& push) : bytes_(push.bytes.data()) {}

  void u8(std::size_t at, std::uint8_t value) { bytes_[at] = value; }
  void u16(std::size_t at, std::uint16_t value) { little_endian(at, value, 2); }
  void i16(std::size_t at, std::int16_t value) { u16(at, static_cast<std::uint16_t>(value)); }
  void u24(std::size_t at, std::uint32_t value) { little_endian(at, value, 3); }
  void u32(std::size_t at, std::uint32_t value) { little_endian(at, value, 4); }
  void f32(std::size_t at, float value) { u32(at, std::bit_cast<std::uint32_t>(value)); }

 private:
  void little_endian(std::size_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) bytes_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }

  std::uint8_t* bytes_;
};

void fill_gimbal_attitude(Fields& fields, const CameraModel& model) {
  const Attitude& attitude = model.gimbal().attitude();
  fields.i16(11, raw_pitch(attitude.pitch));
  fields.i16(13, raw_roll(attitude.roll));
  fields.i16(15, raw_yaw(attitude.yaw));
  fields.u8(17, model.gimbal().locked() ? 1 : 0);
}

void fill_camera_status(Fields& fields, const CameraModel& model) {
  fields.u8(11, model.recording() ? kRecordingBits : 0);
  fields.u8(13, model.shot_running() ? kShotRunningBit : 0);
  fields.u8(15, static_cast<std::uint8_t>(model.work_mode()));
  fields.u32(20, model.recording_seconds());
  fields.u32(24, model.free_card_mb());
  fields.u32(28, static_cast<std::uint32_t>(model.clock_seconds()));
  fields.u16(40, static_cast<std::uint16_t>(
                     std::min<std::uint32_t>(model.free_card_mb() / MediaCard::kPhotoMb, 0xFFFF)));
  fields.u8(44, status_camera_line(model.kind()));
}

void fill_lens(Fields& fields, const CameraModel& model) {
  const Focus& focus = model.settings().focus;
  fields.u8(11, focus.type == FocusType::Manual ? 0 : 1);
  fields.u16(12, CameraModel::kFocusRange);
  fields.u16(14, focus.position);
  fields.f32(16, model.lens_factor());
  fields.f32(24, focus.point_x);
  fields.f32(28, focus.point_y);
  fields.u8(32, focus.type == FocusType::Continuous ? 1 : 0);
  fields.u8(42, focus.assistant_flags);
}

// The shot type in the bytes the box's capture mode decoder reads.
void fill_shot_type(Fields& fields, const ShotSettings& shot) {
  switch (shot.type) {
    case ShotType::Single: fields.u8(68, 1); break;
    case ShotType::Hdr: fields.u8(68, 2); break;
    case ShotType::Burst:
      fields.u8(68, 4);
      fields.u8(44, shot.photos);
      break;
    case ShotType::Bracketing:
      fields.u8(68, 5);
      fields.u8(71, shot.photos);
      break;
    case ShotType::SelfTimer:
    case ShotType::Interval:
      fields.u8(68, 6);
      fields.u8(46, shot.type == ShotType::Interval ? 0xFF : 0x01);
      fields.u8(47, shot.seconds);
      break;
    case ShotType::Timelapse:
      fields.u8(68, 6);
      fields.u8(45, 0x02);
      fields.u8(46, 0xFF);
      break;
    case ShotType::Panorama:
      fields.u8(68, 7);
      fields.u8(72, shot.panorama);
      break;
  }
  fields.u16(86, shot.timelapse_interval_x10);
  fields.u16(88, shot.timelapse_duration);
}

void fill_settings(Fields& fields, const CameraModel& model) {
  const CameraSettings& settings = model.settings();
  const Exposure& exposure = settings.exposure;
  fields.u24(13, exposure.shutter_code);
  fields.u8(16, exposure.iso_code);
  fields.u8(17, exposure.ev_code);
  fields.u8(21, exposure.program);
  fields.u8(23, settings.photo_format);
  fields.u8(24, settings.video_format.resolution);
  fields.u8(25, settings.video_format.frame_rate);
  fields.u8(31, settings.white_balance.mode);
  fields.u8(34, settings.style.colour);
  fields.u8(42, settings.white_balance.level);
  fields.u8(43, exposure.anti_flicker);
  fields.u16(49, exposure.aperture_x100);
  for (std::size_t i = 0; i < settings.style.scene.size(); ++i) fields.u8(51 + i, settings.style.scene[i]);
  fields.u16(54, settings.aspect_ratio);
  fields.u8(66, exposure.locked ? 1 : 0);
  fields.u8(67, settings.video_standard);
  fill_shot_type(fields, settings.shot);
}

void fill_auxiliary(Fields& fields, const CameraModel& model) {
  const std::uint16_t percent = model.battery_percent();
  fields.u16(12, percent);
  fields.u16(25, static_cast<std::uint16_t>(6800 + 14 * percent));
}

// A bell of brightness that moves with the exposure compensation.
void fill_histogram(Fields& fields, const CameraModel& model) {
  const double centre = 32.0 + (model.settings().exposure.ev_code - 16) * 3.0;
  for (std::size_t bin = 0; bin < kHistogramBins; ++bin) {
    const double distance = (static_cast<double>(bin) - centre) / 10.0;
    fields.u8(11 + bin, static_cast<std::uint8_t>(std::lround(200.0 * std::exp(-distance * distance))));
  }
}

void fill_playback(Fields& fields, const CameraModel& model) {
  const Playback& playback = model.playback();
  const auto& files = model.card().files();
  const bool showing = playback.on() && playback.current() < files.size();
  fields.u8(11, static_cast<std::uint8_t>(playback.screen()));
  fields.u16(15, static_cast<std::uint16_t>(showing ? playback.current() + 1 : 0));
  fields.u16(17, static_cast<std::uint16_t>(std::min<std::size_t>(files.size(), 0xFFFF)));
  fields.u16(20, static_cast<std::uint16_t>(playback.chosen_count()));
  fields.u16(22, static_cast<std::uint16_t>(playback.played_seconds(model.now_ms())));
  fields.u16(24, static_cast<std::uint16_t>(showing ? files[playback.current()].seconds : 0));
}

void fill(PushKind kind, Fields& fields, const CameraModel& model) {
  switch (kind) {
    case PushKind::GimbalAttitude: return fill_gimbal_attitude(fields, model);
    case PushKind::CameraStatus: return fill_camera_status(fields, model);
    case PushKind::Lens: return fill_lens(fields, model);
    case PushKind::Settings: return fill_settings(fields, model);
    case PushKind::Power: return fields.u8(11, model.awake() ? 1 : 0);
    case PushKind::Counter: return fields.u24(14, model.files_on_card());
    case PushKind::Auxiliary: return fill_auxiliary(fields, model);
    case PushKind::RestartTrigger: return fields.u8(12, kNoRestartWanted);
    case PushKind::Histogram: return fill_histogram(fields, model);
    case PushKind::Playback: return fill_playback(fields, model);
  }
}

}  // namespace

const PushLayout& push_layout(PushKind kind) {
  return kLayouts[index_of(kind)];
}

const char* push_name(PushKind kind) {
  return kNames[index_of(kind)];
}

// The inverses of the box's conversions: pitch 45/347 of a degree per unit
// upwards and 45/431 downwards, roll -6/49 (its sign inverted), yaw 35/326.
std::int16_t raw_pitch(double degrees) {
  return to_raw(degrees * (degrees >= 0.0 ? 347.0 : 431.0) / 45.0);
}
std::int16_t raw_roll(double degrees) {
  return to_raw(-degrees * 49.0 / 6.0);
}
std::int16_t raw_yaw(double degrees) {
  return to_raw(degrees * 326.0 / 35.0);
}

Push PushBuilder::build(PushKind kind, const CameraModel& model) {
  const PushLayout& layout = push_layout(kind);
  Push push;
  push.length = layout.length;
  const auto header = packet_header(layout.length);
  std::copy(header.begin(), header.end(), push.bytes.begin());
  Fields fields(push);
  fields.u8(4, layout.sender);
  fields.u8(5, kBoxAddress);
  fields.u16(6, sequences_[index_of(kind)]++);
  fields.u8(8, kPushType);
  fields.u8(9, layout.command_set);
  fields.u8(10, layout.command_id);
  fill(kind, fields, model);
  fields.u16(push.length - 2, camera_crc16(push.bytes.data(), push.length - 2));
  return push;
}

}  // namespace qbx::camsim
