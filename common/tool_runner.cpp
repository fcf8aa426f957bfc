#include "common/tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/unique_fd.h"

extern char** environ;

namespace qbx {
namespace {

std::vector<char*> argv_of(std::initializer_list<const char*> args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
  argv.push_back(nullptr);
  return argv;
}

int wait_exit_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  void to_null(int fd) { posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", O_WRONLY, 0); }
  void dup_to(int from, int to) { posix_spawn_file_actions_adddup2(&actions_, from, to); }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

pid_t spawn(std::vector<char*>& argv, const SpawnActions& actions) {
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

}  // namespace

int run_shell(const char* fixed_command) {
  return run_tool({"/bin/sh", "-c", fixed_command}, false);
}

int run_tool(std::initializer_list<const char*> args, bool quiet) {
  auto argv = argv_of(args);
  SpawnActions actions;
  if (quiet) {
    actions.to_null(STDOUT_FILENO);
    actions.to_null(STDERR_FILENO);
  }
  const pid_t pid = spawn(argv, actions);
  return pid > 0 ? wait_exit_status(pid) : -1;
}

ToolOutput::ToolOutput(std::initializer_list<const char*> args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  auto argv = argv_of(args);
  SpawnActions actions;
  actions.dup_to(write_end.get(), STDOUT_FILENO);
  actions.to_null(STDERR_FILENO);
  pid_ = spawn(argv, actions);
  if (pid_ > 0) out_ = fdopen(read_end.release(), "r");
}

ToolOutput::~ToolOutput() { finish(); }

bool ToolOutput::read_line(char* line, std::size_t size) {
  return out_ != nullptr && std::fgets(line, static_cast<int>(size), out_) != nullptr;
}

int ToolOutput::finish() {
  if (out_ != nullptr) {
    std::fclose(out_);
    out_ = nullptr;
  }
  if (pid_ <= 0) return -1;
  const int status = wait_exit_status(pid_);
  pid_ = -1;
  return status;
}

}  // namespace qbx
