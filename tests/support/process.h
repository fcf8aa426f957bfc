// A program that a test starts and owns: its standard output and standard
// error are captured to files in the sandbox, and it is killed and reaped
// when the Process goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/sandbox_layout.h"
#include "tests/support/wait.h"

namespace qbx::test {

class Process {
 public:
  // argv[0] is found on PATH unless it holds a slash. Standard input is
  // /dev/null. The program gets a process group of its own, so that the
  // destructor also kills what it started. A program that cannot be started
  // fails the running test.
  explicit Process(std::vector<std::string> argv, const std::filesystem::path& working_dir = work_dir());
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  bool running();
  // The exit code (128 + the signal number when a signal ended it), or
  // nothing if it still runs after `timeout` or never started.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool signal(int signal_number) const;

  // What it has written so far.
  std::string output() const;
  std::string errors() const;
  bool wait_for_output(std::string_view text, std::chrono::milliseconds timeout) const;
  bool wait_for_errors(std::string_view text, std::chrono::milliseconds timeout) const;
  const std::filesystem::path& output_path() const { return output_path_; }
  const std::filesystem::path& errors_path() const { return errors_path_; }

 private:
  void kill_and_reap();

  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::filesystem::path output_path_;
  std::filesystem::path errors_path_;
};

// Whether posix_spawn here tells of a program that cannot start. Under
// qemu-user it does not: the emulator runs the spawned child apart from the
// parent, so a missing program is seen only as a child that exits 127.
bool spawn_reports_start_failures();
inline constexpr const char* kSpawnHidesStartFailures =
    "posix_spawn here does not report a program that cannot start (qemu-user)";

}  // namespace qbx::test
