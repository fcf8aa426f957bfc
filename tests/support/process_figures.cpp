#include "tests/support/process_figures.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qbx::test {

long proc_status_value(pid_t pid, std::string_view key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::stol(line.substr(key.size()));
  }
  return -1;
}

void Extremes::add(long value) {
  least = std::min(least, value);
  most = std::max(most, value);
  ++samples;
}

void ProcessFigures::sample(pid_t pid) {
  threads.add(proc_status_value(pid, "Threads:"));
  rss_kb.add(proc_status_value(pid, "VmRSS:"));
}

void hold_sanitizer_quarantine_small() {
#if defined(__SANITIZE_ADDRESS__)
  const char* options = std::getenv("ASAN_OPTIONS");
  const std::string before = options != nullptr ? std::string(options) + ":" : std::string();
  ::setenv("ASAN_OPTIONS", (before + "quarantine_size_mb=16").c_str(), 1);
#endif
}

}  // namespace qbx::test
