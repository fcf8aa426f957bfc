#include "daemon/camera_commands/exposure_commands.h"

#include <cstdint>
#include <string_view>

#include "common/log.h"
#include "common/named_entry.h"
#include "daemon/camera_commands/gimbal_and_button_packets.h"

namespace qbx {
namespace {

constexpr std::uint8_t kCentreMeteringId = 0x22;
constexpr std::uint8_t kMeteringPointId = 0x32;
constexpr std::uint8_t kAutoExposureLockId = 0x68;

struct IsoText {
  std::string_view name;
  int iso;  // 0: automatic
};
constexpr IsoText kIsoTexts[] = {
    {"auto", 0},  {"100", 100},   {"200", 200},   {"400", 400},
    {"800", 800}, {"1600", 1600}, {"3200", 3200}, {"6400", 6400},
};

}  // namespace

void ExposureCommands::exposure(const JsonCommand& command) {
  const std::string_view param = command.param();
  if (param == "point") {
    auto_exposure_off();
    const int spot = decimal_integer(command.value1()) & 0xFF;
    log_line("set exposure point %d\n", spot);
    send_command(link_, camera_setting(kMeteringPointId), {static_cast<std::uint8_t>(spot)});
  } else if (param == "center") {
    auto_exposure_off();
    log_line("set exposure to center\n");
    send_command(link_, camera_setting(kCentreMeteringId), {0x00});
  } else if (param == "auto") {
    auto_exposure(command.value1());
  }
}

void ExposureCommands::auto_exposure_off() {
  log_line("set auto exposure off\n");
  send_command(link_, camera_setting(kAutoExposureLockId), {0x00});
}

void ExposureCommands::auto_exposure(std::string_view lock) {
  if (lock == "lock") {
    log_line("set auto exposure locked\n");
    send_command(link_, camera_setting(kAutoExposureLockId), {0x01});
  } else if (lock == "unlock") {
    log_line("set auto exposure unlocked\n");
    send_command(link_, camera_setting(kAutoExposureLockId), {0x00});
  }
}

void ExposureCommands::image_mode(const JsonCommand& command) {
  operations_.set_image_mode(command.param());
}

void ExposureCommands::shutter(const JsonCommand& command) {
  operations_.set_shutter(command.param());
}

void ExposureCommands::aperture(const JsonCommand& command) {
  operations_.set_aperture(decimal_float(command.param()));
}

void ExposureCommands::iso(const JsonCommand& command) {
  if (const IsoText* text = find_named(kIsoTexts, command.param())) operations_.set_iso(text->iso);
}

void ExposureCommands::ev(const JsonCommand& command) {
  operations_.set_ev(decimal_number(command.param()));
}

}  // namespace qbx
