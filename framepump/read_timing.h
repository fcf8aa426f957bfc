// The timing of StreamThread's reads: the first read arms the watchdog by
// stamping last_rx_ms; every later read measures the gap since the previous
// one, and a gap of more than 500 ms ends the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "common/clock.h"

namespace qbx::framepump {

inline constexpr std::int32_t kLongestGapMs = 500;

class ReadTiming {
 public:
  ReadTiming(const Clock& clock, std::atomic<std::int32_t>& last_rx_ms)
      : clock_(clock), last_rx_ms_(last_rx_ms) {}

  // Stamps last_rx_ms with the clock. Gives the milliseconds since the
  // previous read, or nothing for the first read.
  std::optional<std::int32_t> note_read();

 private:
  const Clock& clock_;
  std::atomic<std::int32_t>& last_rx_ms_;
  bool first_ = true;
};

constexpr bool is_long_delta(std::int32_t delta_ms) {
  return delta_ms > kLongestGapMs;
}

}  // namespace qbx::framepump
