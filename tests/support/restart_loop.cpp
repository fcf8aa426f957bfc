#include "tests/support/restart_loop.h"

#include <optional>

#include "tests/support/process.h"
#include "tests/support/sandbox_layout.h"

namespace qbx::test {

using namespace std::chrono_literals;

RestartLoop::RestartLoop(std::vector<std::string> argv, std::chrono::milliseconds restart_delay)
    : argv_(std::move(argv)), restart_delay_(restart_delay), thread_([this] { run(); }) {}

RestartLoop::~RestartLoop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_requested_.notify_all();
  thread_.join();
}

pid_t RestartLoop::pid() const {
  const std::lock_guard lock(mutex_);
  return pid_;
}

int RestartLoop::runs() const {
  const std::lock_guard lock(mutex_);
  return runs_;
}

std::string RestartLoop::errors() const {
  std::vector<std::string> paths;
  {
    const std::lock_guard lock(mutex_);
    paths = error_paths_;
  }
  std::string errors;
  for (std::size_t run = 0; run < paths.size(); ++run) {
    errors += "run " + std::to_string(run + 1) + ":\n" + read_file(paths[run]).value_or("");
  }
  return errors;
}

void RestartLoop::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    std::optional<Process> program;
    program.emplace(argv_);
    pid_ = program->started() ? program->pid() : 0;
    ++runs_;
    error_paths_.push_back(program->errors_path().string());
    // A run's end is looked for every few milliseconds, as systemd would
    // learn of it at once.
    while (!stopping_ && program->running()) stop_requested_.wait_for(lock, 5ms);
    pid_ = 0;
    program.reset();  // kills what is left of it when the loop stops
    stop_requested_.wait_for(lock, restart_delay_, [this] { return stopping_; });
  }
}

}  // namespace qbx::test
