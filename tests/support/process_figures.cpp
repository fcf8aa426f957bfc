#include "tests/support/process_figures.h"

#include <algorithm>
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

}  // namespace qbx::test
