#include "framepump/read_timing.h"

namespace qbx::framepump {

std::optional<std::int32_t> ReadTiming::note_read() {
  const std::int32_t now = clock_.now_ms();
  const std::int32_t previous = last_rx_ms_.exchange(now, std::memory_order_relaxed);
  if (first_) {
    first_ = false;
    return std::nullopt;
  }
  return elapsed_ms(now, previous);
}

}  // namespace qbx::framepump
