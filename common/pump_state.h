// What both pumps' threads share, whatever else each pump adds: the HUD
// record the daemon steers them through, and when the camera last sent
// anything, which each pump's watchdog measures its silence against.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/shared_records.h"

namespace qbx {

// The exit codes both pumps end with; each has codes of its own besides.
enum PumpExitCode : int {
  kExitFailure = 1,
  kExitCameraSilent = 10,
};

struct PumpStateBase {
  explicit PumpStateBase(HudRecord& hud_record) : hud(hud_record) {}
  PumpStateBase(const PumpStateBase&) = delete;
  PumpStateBase& operator=(const PumpStateBase&) = delete;

  // The pumps only read it.
  HudRecord& hud;
  // 0 until the camera first sends: a camera that takes long to start is
  // waited for, one that stops once it has started is not. The thread that
  // reads the camera writes it, the watchdog reads it.
  std::atomic<std::int32_t> last_rx_ms{0};
};

// Whether the camera, once it has sent anything, has now been silent for
// more than `limit_ms`.
bool camera_silent_longer_than(const PumpStateBase& state, std::int32_t now_ms, std::int32_t limit_ms);

}  // namespace qbx
