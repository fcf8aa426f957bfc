// A program that camsim starts and owns for as long as it runs: stopped when
// its owner goes, and told to end by the kernel (SIGTERM) should camsim die
// without stopping it, so that none outlives camsim.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qbx::camsim {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { stop(); }

  // Starts argv[0], a path, with camsim's standard streams; false when it
  // could not be started. The child stays in camsim's process group.
  bool start(const std::vector<std::string>& argv);
  bool running();
  // SIGTERM, then SIGKILL if it has not ended within a few seconds; reaps it.
  void stop();

 private:
  pid_t pid_ = -1;  // until it is reaped
};

}  // namespace qbx::camsim
