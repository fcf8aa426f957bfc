#include "daemon/core/status_loop.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "common/relaxed.h"
#include "common/text.h"
#include "common/tool_runner.h"
#include "daemon/core/status_messages.h"
#include "daemon/media/wifi_utils.h"
#include "daemon/state/build_settings.h"

namespace qbx {
namespace {

bool file_exists(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0;
}

// The loop reports every pass and must not stop with a tool that hangs: ping
// waits 1 s for its answer but can wait far longer on a name server, and a
// tool that overruns its limit counts as failed.
constexpr std::chrono::milliseconds kPingTimeLimit{3000};
constexpr std::chrono::milliseconds kPidofTimeLimit{2000};

double quality_percent(const LinkStatus& link) {
  if (link.quality_max == 0) return 0.0;
  return static_cast<double>(link.quality) / static_cast<double>(link.quality_max) * 100.0;
}

}  // namespace

void StatusLoop::run_pass() {
  run_watchdogs();
  if (pass_ % kProbeEveryPasses == 0) probe_internet();
  report_camera_link();
  report_box_state();
  store_relaxed(records_.config_record().heartbeat_ms, clock_.now_ms());
  records_.publish_config();
  ++pass_;
}

void StatusLoop::run_forever(ServiceNotifier& service) {
  for (;;) {
    run_pass();
    service.alive();
    std::this_thread::sleep_for(std::chrono::microseconds(kPeriodUs));
  }
}

void StatusLoop::run_watchdogs() {
  services_.video.video_watchdog();
  services_.telemetry.data_link_watchdog();
  services_.viewers.sweep_clients();
  services_.relay.relay_keepalive();
}

void StatusLoop::probe_internet() {
  const int status = run_tool({"ping", "-c", "1", "-W", "1", kInternetProbeHost}, kPingTimeLimit);
  store_relaxed(records_.config_record().internet_reachable, status == 0);
}

void StatusLoop::report_camera_link() {
  ConfigRecord& config = records_.config_record();
  HudRecord& hud = records_.hud_record();
  LinkStatus link;
  // A viewer's "wifi" command may be rewriting the interface meanwhile.
  char camera_iface[sizeof config.camera_iface];
  load_text_relaxed(config.camera_iface, camera_iface);
  if (camera_iface[0] != '\0') query_link_status(camera_iface, link);

  const auto message = build_link_message(link);
  services_.viewers.send_to_viewers(message.data(), message.size(), 0);

  const char* ssid = link.has_ssid ? link.ssid : "";
  store_text_relaxed(config.camera_link_ssid, ssid);
  store_text_relaxed(hud.camera_link_ssid, ssid);
  store_relaxed(hud.camera_link_quality, quality_percent(link));
  store_relaxed(hud.camera_link_frequency, static_cast<std::int16_t>(link.frequency));
}

void StatusLoop::report_box_state() {
  ConfigRecord& config = records_.config_record();
  HudRecord& hud = records_.hud_record();
  store_relaxed(config.access_point_running, run_tool({"pidof", "hostapd"}, kPidofTimeLimit) == 0);
  const bool onboard_recording = file_exists(kOnboardRecordingMarker);
  store_relaxed(hud.onboard_recording, onboard_recording);

  const auto box = build_box_state_message(config, hud, onboard_recording);
  services_.viewers.send_status7(box[0], box[1], box[2], box[3], box[4], box[5], box[6]);
  const auto version = build_version_message();
  services_.viewers.send_status7(version[0], version[1], version[2], version[3], version[4], version[5],
                                 version[6]);
  const auto media = build_media_file_message(hud);
  services_.viewers.send_to_viewers(media.bytes.data(), media.length, 0);
}

}  // namespace qbx
