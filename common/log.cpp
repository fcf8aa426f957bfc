#include "common/log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace qbx {
namespace {

constexpr std::int32_t kLimiterWindowMs = 1000;
constexpr std::size_t kLineCapacity = 1024;
constexpr std::string_view kCutMark = "... (cut)\n";

// A line that did not fit ends in kCutMark instead of the last bytes that
// did, so that it still ends its line and says it is not whole. Returns the
// line's new length: the whole buffer, which needs no terminator.
std::size_t mark_cut(char (&line)[kLineCapacity]) {
  kCutMark.copy(line + kLineCapacity - kCutMark.size(), kCutMark.size());
  return kLineCapacity;
}

[[gnu::format(printf, 2, 0)]] void write_formatted(LogStream stream, const char* format, va_list args) {
  char line[kLineCapacity];
  const int n = std::vsnprintf(line, sizeof line, format, args);
  if (n <= 0) return;
  const auto formatted = static_cast<std::size_t>(n);
  const std::size_t length = formatted < sizeof line ? formatted : mark_cut(line);
  const int fd = stream == LogStream::Error ? STDERR_FILENO : STDOUT_FILENO;
  [[maybe_unused]] const auto written = ::write(fd, line, length);
}

[[gnu::format(printf, 2, 3)]] void write_line(LogStream stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_formatted(stream, format, args);
  va_end(args);
}

}  // namespace

void log_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_formatted(LogStream::Error, format, args);
  va_end(args);
}

void out_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_formatted(LogStream::Output, format, args);
  va_end(args);
}

bool LogLimiter::allow(LogStream stream) {
  const std::lock_guard lock(mutex_);
  const std::int32_t now_ms = now();
  const std::int32_t into_window = elapsed_ms(now_ms, window_start_ms_);
  // A clock that stepped back also starts a new window.
  if (!started_ || into_window >= kLimiterWindowMs || into_window < 0) {
    started_ = true;
    window_start_ms_ = now_ms;
    lines_in_window_ = 0;
  }
  if (lines_in_window_ >= lines_per_second_) {
    ++suppressed_;
    return false;
  }
  ++lines_in_window_;
  if (suppressed_ != 0) {
    write_line(stream, "(%lld similar lines suppressed)\n", static_cast<long long>(suppressed_));
    suppressed_ = 0;
  }
  return true;
}

void log_line(LogLimiter& limiter, const char* format, ...) {
  if (!limiter.allow(LogStream::Error)) return;
  va_list args;
  va_start(args, format);
  write_formatted(LogStream::Error, format, args);
  va_end(args);
}

void out_line(LogLimiter& limiter, const char* format, ...) {
  if (!limiter.allow(LogStream::Output)) return;
  va_list args;
  va_start(args, format);
  write_formatted(LogStream::Output, format, args);
  va_end(args);
}

}  // namespace qbx
