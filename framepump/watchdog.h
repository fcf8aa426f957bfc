// The watchdog loop of framepump's main thread: once a second it ends the
// program when a viewer has disabled the camera or when the camera has been
// silent for more than 500 ms, and re-arms the stream-kind check when the
// number of viewers changes.
#pragma once

#include <cstdint>

#include "common/clock.h"
#include "framepump/pump_state.h"

namespace qbx::framepump {

enum class WatchdogVerdict {
  kKeepWatching,
  kCameraDisabled,  // HudRecord byte 186 set
  kCameraSilent,    // more than 500 ms since the last read, once reads began
};

class Watchdog {
 public:
  Watchdog(PumpState& state, const Clock& clock) : state_(state), clock_(clock) {}

  // One look; a change of the viewer count (HudRecord byte 187) since the
  // last look re-arms the stream-kind check. The first look always sees one.
  WatchdogVerdict look();
  // Looks once a second until the verdict ends the program: "camera
  // disabled" and code 1, or code 10 for a silent camera.
  [[noreturn]] void run();

 private:
  PumpState& state_;
  const Clock& clock_;
  std::uint8_t last_viewer_count_ = 255;
};

}  // namespace qbx::framepump
