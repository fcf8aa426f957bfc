// What /proc/<pid>/status tells of a running program, for the tests that
// check that its threads and memory stay bounded.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <string_view>

namespace qbx::test {

// The number on the line `key` of /proc/<pid>/status, such as "Threads:" or
// "VmRSS:" (in kB); -1 if there is no such line.
long proc_status_value(pid_t pid, std::string_view key);

// The least and the most of a series of samples.
struct Extremes {
  long least = LONG_MAX;
  long most = LONG_MIN;
  std::size_t samples = 0;

  void add(long value);
};

// A program's thread count and resident memory (kB), sampled now and then.
struct ProcessFigures {
  Extremes threads;
  Extremes rss_kb;

  void sample(pid_t pid);
};

// AddressSanitizer keeps freed memory in a quarantine of up to 256 MB, which
// a flood of commands fills; held to 16 MB, a program's RSS still shows what
// the program itself keeps. Programs started afterwards take the setting.
void hold_sanitizer_quarantine_small();

}  // namespace qbx::test
