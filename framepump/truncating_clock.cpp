#include "framepump/truncating_clock.h"

namespace qbx::framepump {

std::int32_t truncated_ms(const timespec& time) {
  const std::int64_t ms = static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

std::int32_t truncated_now_ms() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return truncated_ms(now);
}

}  // namespace qbx::framepump
