// The watchdog loop of framepump's main thread: once a second it ends the
// program when a viewer has disabled the camera or when the camera has been
// silent for more than 500 ms, and re-arms the stream-kind check when the
// number of viewers changes.
#pragma once

#include <cstdint>

#include "common/clock.h"
#include "common/relaxed.h"
#include "common/service_notify.h"
#include "framepump/pump_state.h"

namespace qbx::framepump {

enum class WatchdogVerdict {
  kKeepWatching,
  kCameraDisabled,  // HudRecord byte 186 set
  kCameraSilent,    // more than 500 ms since the last read, once reads began
};

class Watchdog {
 public:
  // Made before the stream thread starts: the check is armed for the first
  // chunk anyway, and the count it starts from keeps a first look that comes
  // after that check from arming it a second time.
  Watchdog(PumpState& state, const Clock& clock)
      : state_(state), clock_(clock), last_viewer_count_(load_relaxed(state.hud.viewer_count)) {}

  // One look; a change of the viewer count (HudRecord byte 187) since the
  // last look re-arms the stream-kind check.
  WatchdogVerdict look();
  // Looks once a second until the verdict ends the program: "camera
  // disabled" and code 1, or code 10 for a silent camera. Every look that
  // keeps watching tells `service` that the pump lives.
  [[noreturn]] void run(ServiceNotifier& service);

 private:
  PumpState& state_;
  const Clock& clock_;
  std::uint8_t last_viewer_count_;
};

}  // namespace qbx::framepump
