#include "daemon/camera_commands/maintenance_commands.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/log.h"
#include "common/printable_text.h"
#include "daemon/camera_commands/gimbal_and_button_packets.h"

namespace qbx {
namespace {

constexpr std::uint8_t kFormatMicrosdId = 0x72;
constexpr std::uint8_t kFormatSsdId = 0xA1;
constexpr std::uint8_t kCalibrateFocusId = 0xA4;
// The SSD is formatted in two steps; the second goes to the storage unit
// with command type 80.
constexpr CommandAddress kSsdFormat = {kDaemonUnit, kWirelessUnit, 0x00, 0x0E, 0x80};
constexpr CommandAddress kWifiBand = {kDaemonUnit, kWirelessUnit, 0x07, 0x10};
constexpr CommandAddress kWifiApply = {kDaemonUnit, kWirelessUnit, 0x07, 0x15};

// "YYYYMMDDhhmmss": the year, then five two-digit fields, each held to its
// place in the calendar.
constexpr std::size_t kTimeDigits = 14;
struct TimeField {
  std::size_t at;
  std::size_t width;
  int low;
  int high;
};
enum TimeFieldIndex { kYear, kMonth, kDay, kHour, kMinute, kSecond, kTimeFields };
constexpr TimeField kTimeLayout[kTimeFields] = {
    {0, 4, 0, 9999}, {4, 2, 1, 12}, {6, 2, 1, 31}, {8, 2, 0, 23}, {10, 2, 0, 59}, {12, 2, 0, 59},
};

int time_field(const char* text, const TimeField& field) {
  char digits[5] = {};
  std::memcpy(digits, text + field.at, field.width);
  return decimal_integer(digits, field.low, field.high);
}

}  // namespace

void MaintenanceCommands::calibrate_focus(const JsonCommand&) {
  log_line("calibrate focus\n");
  send_command(link_, camera_setting(kCalibrateFocusId), {0x01, 0x01, 0x00});
}

void MaintenanceCommands::format_microsd(const JsonCommand&) {
  log_line("format microSD card\n");
  send_command(link_, camera_setting(kFormatMicrosdId), {});
}

void MaintenanceCommands::format_ssd(const JsonCommand&) {
  log_line("format SSD card\n");
  send_command(link_, camera_setting(kFormatSsdId), {0x00});
  send_command(link_, kSsdFormat, {0x00});
}

// A text shorter than its fourteen digits sets nothing: its fields would lie
// beyond its end.
void MaintenanceCommands::camera_time(const JsonCommand& command) {
  const char* text = command.value1();
  if (std::strlen(text) < kTimeDigits) return;
  int values[kTimeFields];
  for (int i = 0; i < kTimeFields; ++i) values[i] = time_field(text, kTimeLayout[i]);
  camera_.clock_sync_pending.store(false, std::memory_order_relaxed);
  operations_.set_camera_date_time(values[kHour], values[kMinute], values[kSecond], values[kDay],
                                   values[kMonth], values[kYear]);
}

void MaintenanceCommands::power(const JsonCommand& command) {
  operations_.camera_power(command.param());
}

void MaintenanceCommands::reset_camera(const JsonCommand&) {
  operations_.reset_camera();
}

void MaintenanceCommands::wifi(const JsonCommand& command) {
  if (std::string_view(command.param()) != "mode") return;
  log_line("Set Osmo Wi-Fi mode to %s\n", printable(command.value1()).c_str());
  const std::uint8_t band = std::string_view(command.value1()) == "5.8" ? 0x01 : 0x00;
  send_command(link_, kWifiBand, {band});
  send_command(link_, kWifiApply, {});
}

}  // namespace qbx
