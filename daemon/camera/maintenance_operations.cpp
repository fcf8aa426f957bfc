#include <optional>
#include <string_view>

#include "daemon/camera/camera_operations.h"
#include "daemon/camera/packet_sender.h"

namespace qbx {
namespace {

constexpr std::uint8_t kPowerId = 0x51;
constexpr std::uint8_t kDateTimeId = 0x54;
constexpr std::uint8_t kResetId = 0x78;

struct NamedCode {
  std::string_view name;
  std::uint8_t code;
};
constexpr NamedCode kPowerActions[] = {{"sleep", 1}, {"wakeup", 2}, {"restart", 3}, {"shutdown", 4}};

std::optional<std::uint8_t> power_action_code(std::string_view name) {
  for (const auto& entry : kPowerActions) {
    if (entry.name == name) return entry.code;
  }
  return std::nullopt;
}

}  // namespace

void CameraOperations::camera_power(const char* text) {
  if (const auto action = power_action_code(text)) {
    send_command(link_, {kDaemonUnit, kHandleUnit, kPowerSet, kPowerId}, {*action});
  }
}

void CameraOperations::set_camera_date_time(int hour, int minute, int second, int day, int month, int year) {
  send_command(link_, camera_setting(kDateTimeId),
               {low_byte(year), high_byte(year), low_byte(month), low_byte(day), low_byte(hour),
                low_byte(minute), low_byte(second)});
}

void CameraOperations::reset_camera() {
  send_command(link_, camera_setting(kResetId), {0x00});
}

}  // namespace qbx
