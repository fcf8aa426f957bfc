// Log lines: one plain line per event, each written with one unbuffered call
// so that lines of different threads and processes never mix. Most go to
// standard error; the few the box shows on standard output use out_line.
// A line longer than 1023 bytes, line break included, is cut and ends in
// "... (cut)" and its line break.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/clock.h"

namespace qbx {

[[gnu::format(printf, 1, 2)]] void log_line(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void out_line(const char* format, ...);

enum class LogStream { Error, Output };

// Lines that outside input can repeat at will (a flood of bad packets or of
// commands) go through a limiter of their own: a few a second, then, with
// the next line that may be written, one line that says how many were left
// out.
class LogLimiter {
 public:
  static constexpr int kLinesPerSecond = 5;

  // Without a clock, the system's.
  explicit LogLimiter(const Clock* clock = nullptr, int lines_per_second = kLinesPerSecond)
      : clock_(clock), lines_per_second_(lines_per_second) {}
  LogLimiter(const LogLimiter&) = delete;
  LogLimiter& operator=(const LogLimiter&) = delete;

  // Whether a line may be written now. When lines were left out before it,
  // "(N similar lines suppressed)" goes to `stream` first.
  bool allow(LogStream stream);

 private:
  std::int32_t now() const { return clock_ != nullptr ? clock_->now_ms() : now_ms(); }

  const Clock* clock_;
  const int lines_per_second_;
  std::mutex mutex_;  // guards the fields below
  bool started_ = false;
  std::int32_t window_start_ms_ = 0;
  int lines_in_window_ = 0;
  std::int64_t suppressed_ = 0;
};

[[gnu::format(printf, 2, 3)]] void log_line(LogLimiter& limiter, const char* format, ...);
[[gnu::format(printf, 2, 3)]] void out_line(LogLimiter& limiter, const char* format, ...);

}  // namespace qbx
