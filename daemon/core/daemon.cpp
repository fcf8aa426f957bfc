#include "daemon/core/daemon.h"

#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "common/text.h"
#include "common/tool_runner.h"
#include "daemon/config/config_reader.h"
#include "daemon/core/version.h"

namespace qbx {

Daemon::Daemon(HudRecord& hud)
    : records_(hud),
      camera_presence_(records_),
      viewers_(records_, clock_),
      relay_(records_),
      media_relay_(records_, camera_presence_, viewers_, clock_),
      media_listing_(records_),
      camera_link_(records_),
      camera_operations_(camera_link_, records_, camera_state_, motion_, media_listing_),
      telemetry_(camera_link_, records_, camera_presence_, camera_state_, motion_, viewers_,
                 camera_operations_, clock_),
      gimbal_(camera_link_, records_, motion_, camera_operations_, clock_),
      config_writer_(records_, boot_partition_),
      control_loop_(camera_link_, records_, camera_state_, motion_, gimbal_, camera_operations_,
                    config_writer_, clock_),
      system_commands_(records_, config_writer_, boot_partition_, viewers_, media_relay_.udp_clients()),
      camera_command_router_(camera_link_, records_, camera_state_, motion_, camera_operations_, gimbal_),
      commands_(camera_link_, gimbal_, system_commands_, camera_command_router_),
      pending_commands_(records_, viewers_, commands_, clock_),
      command_workers_(commands_, clock_),
      command_port_(viewers_, commands_, command_workers_),
      status_loop_(records_, {media_relay_, telemetry_, viewers_, relay_}, clock_) {
  viewers_.attach_relay(relay_);
  relay_.attach_command_port(command_port_);
}

void Daemon::start() {
  prepare_hud_record();
  out_line("\x1b[1;37mQuillerbandix v.%d.%d.%d\x1b[0m\n", kVersionMajor, kVersionMinor, kVersionPatch);
  load_config(records_);
  records_.attach_published_config(open_config_record());
  mirror_settings_into_records();
  start_services();
  run_shell(kGovernorCommand);
}

void Daemon::prepare_hud_record() {
  HudRecord& hud = records_.hud_record();
  std::memset(&hud, 0, sizeof hud);
  hud.daemon_started = 1;
  copy_text(hud.product_name, kProductName);
  std::snprintf(hud.version_text, sizeof hud.version_text, "v.%d.%d.%d", kVersionMajor, kVersionMinor,
                kVersionPatch);
}

void Daemon::mirror_settings_into_records() {
  ConfigRecord& config = records_.config_record();
  HudRecord& hud = records_.hud_record();
  hud.osd_enabled = config.osd_enabled;
  hud.hud_shown = false;
  hud.internal_camera_enabled = config.internal_camera_enabled;
  hud.internal_camera_fullscreen = config.internal_camera_fullscreen;
  hud.focus_assistant_enabled = config.focus_assistant_enabled;

  std::snprintf(config.software_version, sizeof config.software_version, "%d.%d.%d", kVersionMajor,
                kVersionMinor, kVersionPatch);
  config.reserved_one = 1;
  hud.record_enabled = config.record_enabled;
}

void Daemon::start_services() {
  media_relay_.start_video_bridge();
  media_relay_.start_transcode_input();
  media_relay_.start_audio_source();
  media_relay_.start_video_source();
  camera_link_.init_camera_link();
  // The threads that live on the camera link.
  telemetry_.start_telemetry_thread();
  pending_commands_.start();
  control_loop_.start_control_loop();
  command_workers_.start();
  command_port_.start_command_port();
  media_listing_.start_media_listing();
  status_loop_.start_probes();
  relay_.start_relay_client();
}

}  // namespace qbx
