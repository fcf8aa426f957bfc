#include "common/pump_state.h"

#include "common/clock.h"

namespace qbx {

bool camera_silent_longer_than(const PumpStateBase& state, std::int32_t now_ms, std::int32_t limit_ms) {
  const std::int32_t last_rx = state.last_rx_ms.load(std::memory_order_relaxed);
  return last_rx != 0 && elapsed_ms(now_ms, last_rx) > limit_ms;
}

}  // namespace qbx
