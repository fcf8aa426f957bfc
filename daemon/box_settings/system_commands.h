// The system and parameter commands of viewers and sibling processes: the
// configuration report, Wi-Fi scans, the camera's receivers, restart,
// reboot and power-off, RC calibration and "updateparam". Every JSON command
// comes here before it goes to the camera commands.
#pragma once

#include <mutex>

#include "common/command_pause.h"
#include "common/log.h"
#include "daemon/box_settings/parameter_update.h"
#include "daemon/config/boot_partition.h"
#include "daemon/config/config_report.h"
#include "daemon/config/config_writer.h"
#include "daemon/media/udp_client_list.h"
#include "daemon/state/records.h"
#include "daemon/viewer/json_command.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

class SystemCommands {
 public:
  // `boot` is the partition `config_writer` writes to; `udp_clients` is the
  // media relay's raw-UDP destination list; `pause` is how a change of the
  // HDMI mode waits for the display.
  SystemCommands(Records& records, ConfigWriter& config_writer, BootPartition& boot, ViewerLink& viewers,
                 UdpClientList& udp_clients, const CommandPause& pause = sleeping_pause());
  SystemCommands(const SystemCommands&) = delete;
  SystemCommands& operator=(const SystemCommands&) = delete;

  // Acts on the commands it knows and ignores the rest; runs on the thread
  // of the command, which a Wi-Fi scan holds for a few seconds.
  void handle_system_command(const char* json_text);

 private:
  void send_config_report();
  void set_camera_receivers(const JsonCommand& command);
  void scan_wifi(const JsonCommand& command);
  void rc_command(const JsonCommand& command);
  void recalibrate_rc();
  [[noreturn]] static void restart_daemon();

  Records& records_;
  BootPartition& boot_;
  ViewerLink& viewers_;
  LogLimiter log_limiter_;
  ParameterUpdate parameters_;
  std::mutex report_mutex_;
  ConfigReport report_;  // guarded by report_mutex_
};

}  // namespace qbx
