// A program run as its systemd unit runs it with Restart=always: started, and
// started again `restart_delay` (the unit's RestartSec) after each run has
// ended, whatever ended it. The loop runs on a thread of its own, so a test
// only kills the program and looks for its return.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qbx::test {

class RestartLoop {
 public:
  RestartLoop(std::vector<std::string> argv, std::chrono::milliseconds restart_delay);
  RestartLoop(const RestartLoop&) = delete;
  RestartLoop& operator=(const RestartLoop&) = delete;
  // Starts no more runs and ends the current one.
  ~RestartLoop();

  // The running program's process id; 0 between runs.
  pid_t pid() const;
  // Runs started so far.
  int runs() const;
  // The standard error of every run so far, run by run.
  std::string errors() const;

 private:
  void run();

  const std::vector<std::string> argv_;
  const std::chrono::milliseconds restart_delay_;
  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable stop_requested_;
  bool stopping_ = false;
  pid_t pid_ = 0;
  int runs_ = 0;
  std::vector<std::string> error_paths_;
  std::thread thread_;  // last: starts once the rest is there
};

}  // namespace qbx::test
