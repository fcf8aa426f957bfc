// The daemon: every service object, created in start-up order, each handed
// the others it needs.
#pragma once

#include "common/clock.h"
#include "common/service_notify.h"
#include "daemon/box_settings/system_commands.h"
#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/camera_state.h"
#include "daemon/camera/gimbal.h"
#include "daemon/camera/motion_state.h"
#include "daemon/camera_commands/camera_command_router.h"
#include "daemon/config/boot_partition.h"
#include "daemon/config/config_writer.h"
#include "daemon/core/command_router.h"
#include "daemon/core/status_loop.h"
#include "daemon/inputs/control_loop.h"
#include "daemon/media/media_listing.h"
#include "daemon/media/media_relay.h"
#include "daemon/media/relay_client.h"
#include "daemon/state/camera_presence.h"
#include "daemon/state/records.h"
#include "daemon/telemetry/telemetry.h"
#include "daemon/viewer/command_port.h"
#include "daemon/viewer/command_workers.h"
#include "daemon/viewer/pending_command_poller.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

class Daemon {
 public:
  static constexpr const char* kProductName = "Quillerbandix";
  static constexpr const char* kGovernorCommand =
      "echo performance > /sys/devices/system/cpu/cpu0/cpufreq/scaling_governor";

  // `hud` is the mapping of "/hud_mem".
  explicit Daemon(HudRecord& hud);
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Everything up to the status loop: records, configuration, services.
  void start();
  // The status loop, telling `service` on every pass that the daemon lives.
  [[noreturn]] void run(ServiceNotifier& service) { status_loop_.run_forever(service); }

  Records& records() { return records_; }

 private:
  void prepare_hud_record();
  void mirror_settings_into_records();
  void start_services();

  SystemClock clock_;
  Records records_;
  CameraPresence camera_presence_;
  CameraState camera_state_;
  MotionState motion_;
  ViewerLink viewers_;
  RelayClient relay_;
  MediaRelay media_relay_;
  MediaListing media_listing_;
  CameraLink camera_link_;
  CameraOperations camera_operations_;
  Telemetry telemetry_;
  Gimbal gimbal_;
  BootPartition boot_partition_;
  ConfigWriter config_writer_;
  ControlLoop control_loop_;
  SystemCommands system_commands_;
  CameraCommandRouter camera_command_router_;
  CommandRouter commands_;
  PendingCommandPoller pending_commands_;
  CommandWorkers command_workers_;
  CommandPort command_port_;
  StatusLoop status_loop_;
};

}  // namespace qbx
