#include "daemon/camera_commands/shooting_commands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/log.h"
#include "common/named_entry.h"
#include "common/printable_text.h"
#include "daemon/camera_commands/gimbal_and_button_packets.h"

namespace qbx {
namespace {

constexpr std::uint8_t kShotTypeId = 0x6A;
constexpr std::uint8_t kTimelapseId = 0x6C;
constexpr std::uint8_t kPanoramaId = 0x6E;
constexpr std::uint8_t kNoPanorama = 0x00;
// A timelapse value of -1 keeps the camera's current one.
constexpr int kCameraValue = -1;
// The packet carries the interval in tenths of a second and the duration,
// 16 bits each.
constexpr int kMaxInterval = 0xFFFF / 10;
constexpr int kMaxDuration = 0xFFFF;

struct PhotoFormat {
  std::string_view name;
  int format;
};
constexpr PhotoFormat kPhotoFormats[] = {{"raw", 0}, {"jpg", 1}, {"jpg+raw", 2}};

using ShotTypePayload = std::array<std::uint8_t, 6>;

// The shot type packet of each "param" and "value1"; the panorama kinds
// follow it with a second packet.
struct ShotType {
  std::string_view param;
  std::string_view value;
  ShotTypePayload payload;
  std::uint8_t panorama = kNoPanorama;
};
constexpr ShotTypePayload kPanorama = {0x07, 0xFF, 0x00, 0xFF, 0x0A, 0x00};
constexpr ShotType kShotTypes[] = {
    {"single", "shot", {0x01, 0x01, 0x00, 0x01, 0x00, 0x00}},
    {"single", "10s", {0x06, 0x01, 0x00, 0x01, 0x0A, 0x00}},
    {"single", "hdr", {0x02, 0x01, 0x00, 0x01, 0x00, 0x00}},
    {"multiple", "3shots", {0x04, 0x03, 0x00, 0x03, 0x01, 0x00}},
    {"multiple", "5shots", {0x04, 0x05, 0x00, 0x05, 0x01, 0x00}},
    {"multiple", "7shots", {0x04, 0x07, 0x00, 0x07, 0x01, 0x00}},
    {"multiple", "aeb3", {0x05, 0x03, 0x00, 0x03, 0x01, 0x00}},
    {"multiple", "aeb5", {0x05, 0x05, 0x00, 0x05, 0x01, 0x00}},
    {"interval", "10s", {0x06, 0xFF, 0x00, 0xFF, 0x0A, 0x00}},
    {"interval", "30s", {0x06, 0xFF, 0x00, 0xFF, 0x1E, 0x00}},
    {"pano", "180", kPanorama, 0x05},
    {"pano", "360", kPanorama, 0x01},
    {"pano", "180self", kPanorama, 0x03},
    {"pano", "manual", kPanorama, 0x04},
    {"pano", "grid", kPanorama, 0x07},
};
constexpr std::string_view kTimelapse = "timelapse";
constexpr ShotTypePayload kTimelapseShotType = {0x06, 0xFF, 0x02, 0xFF, 0x32, 0x00};

const ShotType* find_shot_type(std::string_view param, std::string_view value) {
  for (const ShotType& type : kShotTypes) {
    if (type.param == param && type.value == value) return &type;
  }
  return nullptr;
}

// A viewer's interval or duration, or the camera's for -1, held to what the
// packet carries; other negative values hold at 0.
int timelapse_value(const char* text, int camera_value, int max) {
  const int value = decimal_integer(text);
  return std::clamp(value == kCameraValue ? camera_value : value, 0, max);
}

}  // namespace

void ShootingCommands::shot(const JsonCommand& command) {
  if (const PhotoFormat* format = find_named(kPhotoFormats, command.param()))
    operations_.set_photo_format(format->format);
  operations_.shoot_photo();
}

void ShootingCommands::stop_shot(const JsonCommand&) {
  operations_.stop_interval_shooting();
}

void ShootingCommands::photo_format(const JsonCommand& command) {
  if (const PhotoFormat* format = find_named(kPhotoFormats, command.param()))
    operations_.set_photo_format(format->format);
}

void ShootingCommands::record(const JsonCommand& command) {
  const std::string_view param = command.param();
  if (param == "start") {
    operations_.set_recording(1);
  } else if (param == "stop") {
    operations_.set_recording(0);
  }
}

void ShootingCommands::shot_type(const JsonCommand& command) {
  if (command.param() == kTimelapse) {
    timelapse(command);
    return;
  }
  const ShotType* type = find_shot_type(command.param(), command.value1());
  if (type == nullptr) return;
  log_line("set shot type %s %s\n", printable(command.param()).c_str(), printable(command.value1()).c_str());
  send_command(link_, camera_setting(kShotTypeId), type->payload);
  if (type->panorama != kNoPanorama) send_command(link_, camera_setting(kPanoramaId), {type->panorama});
}

// Interval in seconds and duration; -1 keeps the camera's value of either.
void ShootingCommands::timelapse(const JsonCommand& command) {
  const int interval =
      timelapse_value(command.value1(), camera_.shot_param_a.load(std::memory_order_relaxed), kMaxInterval);
  const int duration =
      timelapse_value(command.value2(), camera_.shot_param_b.load(std::memory_order_relaxed), kMaxDuration);
  log_line("set shot type %s %s\n", printable(command.param()).c_str(), printable(command.value1()).c_str());
  log_line("set timelapse interval %d duration %d\n", interval, duration);
  send_command(link_, camera_setting(kShotTypeId), kTimelapseShotType);
  const unsigned tenths = static_cast<unsigned>(interval) * 10U;
  const auto length = static_cast<unsigned>(duration);
  send_command(link_, camera_setting(kTimelapseId),
               {0x01, 0x04, 0x00, low_byte(tenths), high_byte(tenths), low_byte(length), high_byte(length),
                0x00, 0x00, 0xF9, 0xFF, 0x00, 0x00, 0x00, 0x00});
}

}  // namespace qbx
