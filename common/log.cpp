#include "common/log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace qbx {
namespace {

void write_formatted(int fd, const char* format, va_list args) {
  char line[1024];
  const int n = std::vsnprintf(line, sizeof line, format, args);
  if (n <= 0) return;
  const auto length = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
  [[maybe_unused]] const auto written = ::write(fd, line, length);
}

}  // namespace

void log_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_formatted(STDERR_FILENO, format, args);
  va_end(args);
}

void out_line(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_formatted(STDOUT_FILENO, format, args);
  va_end(args);
}

}  // namespace qbx
