#include "framepump/watchdog.h"

#include <chrono>
#include <thread>

#include "common/log.h"
#include "common/pump_start.h"
#include "common/pump_state.h"
#include "common/relaxed.h"
#include "framepump/read_timing.h"

namespace qbx::framepump {
namespace {

constexpr auto kPeriod = std::chrono::microseconds(1'000'000);

}  // namespace

WatchdogVerdict Watchdog::look() {
  if (camera_disabled(state_.hud)) return WatchdogVerdict::kCameraDisabled;
  const std::uint8_t viewers = load_relaxed(state_.hud.viewer_count);
  if (viewers != last_viewer_count_) {
    last_viewer_count_ = viewers;
    state_.detection_armed.store(true);
  }
  if (camera_silent_longer_than(state_, clock_.now_ms(), kLongestGapMs))
    return WatchdogVerdict::kCameraSilent;
  return WatchdogVerdict::kKeepWatching;
}

void Watchdog::run(ServiceNotifier& service) {
  for (;;) {
    switch (look()) {
      case WatchdogVerdict::kCameraDisabled:
        out_line("camera disabled\n");
        end_process_closing_camera(state_, kExitFailure);
      case WatchdogVerdict::kCameraSilent: end_process_closing_camera(state_, kExitCameraSilent);
      case WatchdogVerdict::kKeepWatching: break;
    }
    service.alive();
    std::this_thread::sleep_for(kPeriod);
  }
}

}  // namespace qbx::framepump
