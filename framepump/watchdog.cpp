#include "framepump/watchdog.h"

#include <chrono>
#include <thread>

#include "common/log.h"
#include "common/pump_start.h"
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
  // Armed only once the camera has sent something: before that, the camera
  // is waited for however long it takes.
  const std::int32_t last_rx = state_.last_rx_ms.load(std::memory_order_relaxed);
  if (last_rx != 0 && is_long_delta(elapsed_ms(clock_.now_ms(), last_rx)))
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
