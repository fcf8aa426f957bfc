#include "daemon/box_settings/system_commands.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/box_tools.h"
#include "common/printable_text.h"
#include "common/relaxed.h"
#include "daemon/box_settings/wlan_scan_reply.h"
#include "daemon/media/wifi_utils.h"

namespace qbx {

namespace {

// The box's start environment starts the daemon again when it exits so.
constexpr int kRestartStatus = 3;
constexpr const char* kRcCalibration = "/boot/servoreader.cal";

}  // namespace

SystemCommands::SystemCommands(Records& records, ConfigWriter& config_writer, BootPartition& boot,
                               ViewerLink& viewers, UdpClientList& udp_clients, const CommandPause& pause)
    : records_(records),
      boot_(boot),
      viewers_(viewers),
      parameters_(records, config_writer, udp_clients, pause, log_limiter_),
      report_(records) {}

// Each command compares "cmd" (exactly, case counts) itself.
void SystemCommands::handle_system_command(const char* json_text) {
  const JsonCommand command(json_text);
  const std::string_view cmd = command.cmd();
  if (cmd == "configrequest") send_config_report();
  if (cmd == "camera") set_camera_receivers(command);
  if (cmd == "wlan" && std::string_view(command.param()) == "scan") scan_wifi(command);
  if (cmd == "reboot") run_box_tool({"reboot"});
  if (cmd == "restart") restart_daemon();
  if (cmd == "shutdown") run_box_tool({"shutdown"});
  if (cmd == "rc") rc_command(command);
  if (cmd == "updateparam") parameters_.update_parameter(command);
}

void SystemCommands::send_config_report() {
  log_line(log_limiter_, "config request\n");
  const std::lock_guard lock(report_mutex_);
  const std::string_view report = report_.build_config_report();
  viewers_.send_to_viewers(reinterpret_cast<const std::uint8_t*>(report.data()), report.size(), 0);
}

// framepump and packetpump end when the HUD record says the camera is
// disabled; the box's start environment brings them back once it is not.
void SystemCommands::set_camera_receivers(const JsonCommand& command) {
  const std::string_view param = command.param();
  if (param != "enable" && param != "disable") return;
  const bool disabled = param == "disable";
  store_relaxed(records_.config_record().camera_disabled, disabled);
  store_relaxed(records_.hud_record().camera_disabled, disabled);
}

// "1" scans wifi0 and "2" wlan0; any other value names no interface and
// scans nothing.
void SystemCommands::scan_wifi(const JsonCommand& command) {
  const std::string_view value = command.member("value");
  const char* interface = value == "1" ? "wifi0" : value == "2" ? "wlan0" : nullptr;
  if (interface == nullptr) return;
  log_line(log_limiter_, "scan Wi-Fi on %s\n", interface);
  const auto names = std::make_unique<ScanResult>();
  wifi_scan(interface, *names);
  const std::string reply = wlan_scan_reply(value, names->text());
  log_line(log_limiter_, "scan results: %s\n", printable(reply).c_str());
  viewers_.send_to_viewers(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size(), 0);
}

void SystemCommands::rc_command(const JsonCommand& command) {
  const std::string_view name = command.member("name");
  if (name == "recalibrate") recalibrate_rc();
  if (name == "showchannels") {
    store_relaxed(records_.hud_record().show_rc_channels, truth_of(command.member("value")));
  }
}

// The RC reader calibrates itself again when it starts without its file.
void SystemCommands::recalibrate_rc() {
  boot_.while_writable([] { unlink(kRcCalibration); });
  run_box_tool({"killall", "-q", "servoreader"});
}

// At once: the other threads are not wound down, and log lines are never
// buffered, so nothing is lost.
void SystemCommands::restart_daemon() {
  std::_Exit(kRestartStatus);
}

}  // namespace qbx
