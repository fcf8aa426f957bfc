#include "daemon/core/status_loop.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "common/relaxed.h"
#include "common/text.h"
#include "daemon/core/status_messages.h"

namespace qbx {
namespace {

// The marker lives on /run's tmpfs: unlike the tools, a look at it cannot
// hang a pass.
bool file_exists(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0;
}

double quality_percent(const LinkStatus& link) {
  if (link.quality_max == 0) return 0.0;
  return static_cast<double>(link.quality) / static_cast<double>(link.quality_max) * 100.0;
}

}  // namespace

void StatusLoop::run_pass() {
  request_probes();
  run_watchdogs();
  const BoxAnswers answers = probes_.answers();
  store_relaxed(records_.config_record().internet_reachable, answers.internet_reachable);
  report_camera_link(answers.camera_link);
  report_box_state(answers);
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

void StatusLoop::request_probes() {
  // A viewer's "wifi" command may be rewriting the interface meanwhile.
  char camera_iface[sizeof ConfigRecord::camera_iface];
  load_text_relaxed(records_.config_record().camera_iface, camera_iface);
  probes_.request(pass_ % kProbeEveryPasses == 0, camera_iface);
}

// A box without a camera interface has no camera link, whatever an earlier
// round answered.
void StatusLoop::report_camera_link(const LinkStatus& answered) {
  ConfigRecord& config = records_.config_record();
  HudRecord& hud = records_.hud_record();
  const LinkStatus link = load_relaxed(config.camera_iface[0]) != '\0' ? answered : LinkStatus{};

  const auto message = build_link_message(link);
  services_.viewers.send_to_viewers(message.data(), message.size(), 0);

  const char* ssid = link.has_ssid ? link.ssid : "";
  store_text_relaxed(config.camera_link_ssid, ssid);
  store_text_relaxed(hud.camera_link_ssid, ssid);
  store_relaxed(hud.camera_link_quality, quality_percent(link));
  store_relaxed(hud.camera_link_frequency, static_cast<std::int16_t>(link.frequency));
}

void StatusLoop::report_box_state(const BoxAnswers& answers) {
  ConfigRecord& config = records_.config_record();
  HudRecord& hud = records_.hud_record();
  store_relaxed(config.access_point_running, answers.access_point_running);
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
