#include "tests/support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <utility>

extern char** environ;

namespace qbx::test {
namespace {

namespace fs = std::filesystem;

// Unique within the sandbox: one sandbox runs one test process.
fs::path capture_path(const std::string& program, std::string_view suffix) {
  static std::atomic<int> counter{0};
  std::string name = fs::path(program).filename().string();
  name += "-" + std::to_string(counter++);
  name += suffix;
  return fs::path(sandbox_dir()) / "output" / name;
}

int exit_code_of(int status) {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// The test runner's signal mask and ignored signals are not the program's.
class SpawnSettings {
 public:
  SpawnSettings(const fs::path& working_dir, const fs::path& output, const fs::path& errors) {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    const int capture = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND;
    posix_spawn_file_actions_addopen(&actions_, 1, output.c_str(), capture, 0644);
    posix_spawn_file_actions_addopen(&actions_, 2, errors.c_str(), capture, 0644);
    posix_spawn_file_actions_addchdir_np(&actions_, working_dir.c_str());

    posix_spawnattr_init(&attributes_);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes_, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes_, &signals);
    posix_spawnattr_setpgroup(&attributes_, 0);
    posix_spawnattr_setflags(&attributes_,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

Process::Process(std::vector<std::string> argv, const fs::path& working_dir) {
  if (argv.empty()) {
    ADD_FAILURE() << "Process needs a program to start";
    return;
  }
  output_path_ = capture_path(argv[0], ".out");
  errors_path_ = capture_path(argv[0], ".err");
  std::vector<char*> arguments;
  for (std::string& argument : argv) arguments.push_back(argument.data());
  arguments.push_back(nullptr);

  const SpawnSettings settings(working_dir, output_path_, errors_path_);
  const int error =
      posix_spawnp(&pid_, arguments[0], settings.actions(), settings.attributes(), arguments.data(), environ);
  if (error != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << argv[0] << " in " << working_dir << ": " << std::strerror(error);
  }
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)),
      output_path_(std::move(other.output_path_)),
      errors_path_(std::move(other.errors_path_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
    exit_code_ = std::exchange(other.exit_code_, std::nullopt);
    output_path_ = std::move(other.output_path_);
    errors_path_ = std::move(other.errors_path_);
  }
  return *this;
}

Process::~Process() {
  kill_and_reap();
}

bool Process::running() {
  if (!started() || exit_code_) return false;
  int status = 0;
  const pid_t reaped = waitpid(pid_, &status, WNOHANG);
  if (reaped == pid_) exit_code_ = exit_code_of(status);
  return reaped == 0;
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds timeout) {
  if (!started()) return std::nullopt;
  wait_until([this] { return !running(); }, timeout);
  return exit_code_;
}

bool Process::signal(int signal_number) const {
  // Once reaped, the pid may belong to someone else.
  return started() && !exit_code_ && kill(pid_, signal_number) == 0;
}

std::string Process::output() const {
  return read_file(output_path_).value_or("");
}

std::string Process::errors() const {
  return read_file(errors_path_).value_or("");
}

bool Process::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return output().find(text) != std::string::npos; }, timeout);
}

bool Process::wait_for_errors(std::string_view text, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return errors().find(text) != std::string::npos; }, timeout);
}

void Process::kill_and_reap() {
  if (!started()) return;
  // The group outlives its leader while members remain, and Linux hands out
  // no pid that is still a group id, so this reaches only our own group.
  kill(-pid_, SIGKILL);
  if (!exit_code_) {
    kill(pid_, SIGKILL);  // in case it left its group
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

bool spawn_reports_start_failures() {
  static const bool reports = [] {
    char program[] = "/nonexistent/qbx-no-such-program";
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) return true;
    int status = 0;
    waitpid(pid, &status, 0);
    return false;
  }();
  return reports;
}

}  // namespace qbx::test
