// The main thread's loop: every 3 seconds it runs the watchdogs, measures the
// box's own state, tells every viewer about it and publishes the
// configuration to "/config_mem".
#pragma once

#include "common/clock.h"
#include "common/service_notify.h"
#include "daemon/core/box_probes.h"
#include "daemon/media/media_relay.h"
#include "daemon/media/relay_client.h"
#include "daemon/state/records.h"
#include "daemon/telemetry/telemetry.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

struct StatusLoopServices {
  MediaRelay& video;
  Telemetry& telemetry;
  ViewerLink& viewers;
  RelayClient& relay;
};

class StatusLoop {
 public:
  static constexpr int kPeriodUs = 3'000'000;
  static constexpr int kProbeEveryPasses = 10;
  static constexpr const char* kOnboardRecordingMarker = "/run/onboardrecording";

  StatusLoop(Records& records, StatusLoopServices services, const Clock& clock)
      : records_(records), services_(services), clock_(clock) {}
  StatusLoop(const StatusLoop&) = delete;
  StatusLoop& operator=(const StatusLoop&) = delete;

  // The thread of the tools that the passes ask for; once, at start-up.
  void start_probes() { probes_.start(); }
  // One pass, without the pause that follows it. It asks the probes for a
  // round and reports what they answered last, without waiting for a tool.
  void run_pass();
  // Tells `service` after every pass: a daemon that hangs or stops stops
  // telling it, and systemd's watchdog restarts it.
  [[noreturn]] void run_forever(ServiceNotifier& service);
  BoxProbes& probes() { return probes_; }

 private:
  void run_watchdogs();
  void request_probes();
  void report_camera_link(const LinkStatus& link);
  void report_box_state(const BoxAnswers& answers);

  Records& records_;
  StatusLoopServices services_;
  const Clock& clock_;
  BoxProbes probes_;
  int pass_ = 0;
};

}  // namespace qbx
