// Log lines: one plain line per event, each written with one unbuffered call
// so that lines of different threads and processes never mix. Most go to
// standard error; the few the box shows on standard output use out_line.
#pragma once

namespace qbx {

[[gnu::format(printf, 1, 2)]] void log_line(const char* format, ...);
[[gnu::format(printf, 1, 2)]] void out_line(const char* format, ...);

}  // namespace qbx
