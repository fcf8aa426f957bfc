#include "daemon/camera_commands/image_commands.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/log.h"
#include "common/named_entry.h"
#include "common/printable_text.h"
#include "common/relaxed.h"
#include "daemon/camera_commands/gimbal_and_button_packets.h"

namespace qbx {
namespace {

constexpr std::uint8_t kColourId = 0x42;
constexpr std::uint8_t kWhiteBalanceId = 0x2C;
constexpr std::uint8_t kHistogramId = 0x60;
// The scene goes to the camera's general parameter store: set 00, id 05.
constexpr CommandAddress kImageParameters = {kDaemonUnit, kCameraUnit, 0x00, 0x05};

struct Colour {
  std::string_view name;
  std::uint8_t code;
};
constexpr Colour kColours[] = {
    {"d-log", 0x17},       {"d-cinelike", 0x06}, {"none", 0x00},     {"art", 0x01},
    {"black white", 0x04}, {"vivid", 0x05},      {"beach", 0x0E},    {"dream", 0x10},
    {"classic", 0x12},     {"nostalgia", 0x13},  {"portrait", 0x07},
};

// The two scene bytes, a and b, of the parameter packet.
struct Scene {
  std::string_view name;
  std::uint8_t a;
  std::uint8_t b;
};
constexpr Scene kScenes[] = {
    {"standard", 0x00, 0x00},
    {"scenery", 0x01, 0x01},
    {"soft", 0x00, 0xFF},
    {"custom", 0x01, 0x00},
};

struct WhiteBalance {
  std::string_view name;
  std::uint8_t mode;
  std::uint8_t level;
};
constexpr WhiteBalance kWhiteBalances[] = {
    {"auto", 0x00, 0x44},         {"sunny", 0x01, 0x30}, {"cloudy", 0x02, 0x40},
    {"incandescent", 0x04, 0x44}, {"neon", 0x05, 0x19},
};
constexpr std::string_view kCustomWhiteBalance = "custom";
constexpr std::uint8_t kCustomWhiteBalanceMode = 0x06;

// The level of a custom white balance: 20 at 2000 K, one step per 100 K
// above it. Nothing below 2000 K (k negative). The level is one byte, so a
// viewer's kelvin is held to where the level reaches 255, and to 0 below.
constexpr int kBaseKelvin = 2000;
constexpr int kKelvinPerLevel = 100;
constexpr int kBaseLevel = 20;
constexpr int kMaxLevel = 0xFF;
constexpr int kMaxKelvin = kBaseKelvin + (kMaxLevel - kBaseLevel + 1) * kKelvinPerLevel - 1;

std::optional<std::uint8_t> custom_white_balance_level(int kelvin) {
  const int k = (kelvin - kBaseKelvin) / kKelvinPerLevel;
  if (k < 0) return std::nullopt;
  return static_cast<std::uint8_t>(k + kBaseLevel);
}

}  // namespace

void ImageCommands::camera(const JsonCommand& command) {
  const std::string_view param = command.param();
  ConfigRecord& config = records_.config_record();
  if (param == "enable") {
    store_relaxed(config.camera_disabled, false);
  } else if (param == "disable") {
    store_relaxed(config.camera_disabled, true);
  } else if (param == "mode") {
    camera_mode(command.value1());
  }
}

void ImageCommands::camera_mode(std::string_view mode) {
  if (mode == "video") {
    operations_.set_camera_mode(1);
  } else if (mode == "photo") {
    operations_.set_camera_mode(0);
  }
}

void ImageCommands::color(const JsonCommand& command) {
  const Colour* colour = find_named(kColours, command.param());
  if (colour == nullptr) return;
  log_line("set color %s\n", printable(command.param()).c_str());
  send_command(link_, camera_setting(kColourId), {colour->code});
}

void ImageCommands::scene(const JsonCommand& command) {
  const Scene* scene = find_named(kScenes, command.param());
  if (scene == nullptr) return;
  log_line("set image scene %s\n", printable(command.param()).c_str());
  send_command(link_, kImageParameters, {0x03, 0x3A, 0x01, scene->a, 0x3C, 0x01, 0x00, 0x38, 0x01, scene->b});
}

void ImageCommands::white_balance(const JsonCommand& command) {
  const std::string_view param = command.param();
  if (const WhiteBalance* preset = find_named(kWhiteBalances, param)) {
    log_line("set wb %s %s\n", printable(command.param()).c_str(), printable(command.value1()).c_str());
    send_command(link_, camera_setting(kWhiteBalanceId), {preset->mode, preset->level});
  } else if (param == kCustomWhiteBalance) {
    log_line("set wb %s %s\n", printable(command.param()).c_str(), printable(command.value1()).c_str());
    if (const auto level = custom_white_balance_level(decimal_integer(command.value1(), 0, kMaxKelvin)))
      send_command(link_, camera_setting(kWhiteBalanceId), {kCustomWhiteBalanceMode, *level});
  }
}

void ImageCommands::histogram(const JsonCommand& command) {
  const std::string_view param = command.param();
  if (param == "1") {
    send_command(link_, camera_setting(kHistogramId), {0x01});
  } else if (param == "0") {
    send_command(link_, camera_setting(kHistogramId), {0x00});
  }
}

}  // namespace qbx
