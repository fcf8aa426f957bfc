// framepump's clock: the real-time clock's seconds × 1000 plus its
// nanoseconds / 10^6 cut toward zero, as a wrapping signed 32-bit count. The
// common now_ms rounds the nanoseconds instead; framepump's stamps truncate.
#pragma once

#include <time.h>

#include <cstdint>

#include "common/clock.h"

namespace qbx::framepump {

std::int32_t truncated_ms(const timespec& time);
std::int32_t truncated_now_ms();

class TruncatingClock final : public Clock {
 public:
  std::int32_t now_ms() const override { return truncated_now_ms(); }
};

}  // namespace qbx::framepump
