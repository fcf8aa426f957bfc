#include "common/tool_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/pause.h"

extern char** environ;

namespace qbx {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::vector<char*> argv_of(std::initializer_list<const char*> args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const char* arg : args) argv.push_back(const_cast<char*>(arg));
  argv.push_back(nullptr);
  return argv;
}

int exit_status_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int wait_exit_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return exit_status_of(status);
}

// Milliseconds left until `deadline`, rounded up so that a wait never ends
// before it; 0 once it has passed.
int ms_left(SteadyClock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1'000'000'000));
}

// The exit status of `pid`, or nothing when it is still running at
// `deadline`. A pidfd turns readable when the process ends; without one
// (kernels before 5.3) the wait looks every 10 ms.
std::optional<int> wait_exit_until(pid_t pid, SteadyClock::time_point deadline) {
  const UniqueFd ended(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return exit_status_of(status);
    if (done < 0 && errno != EINTR) return -1;
    const int left = ms_left(deadline);
    if (left == 0) return std::nullopt;
    if (ended) {
      pollfd exit_event{ended.get(), POLLIN, 0};
      poll(&exit_event, 1, left);
    } else {
      pause_us(1000L * std::min(left, 10));
    }
  }
}

// The tool has a process group of its own (see spawn), so whatever it
// started goes with it and keeps no pipe of ours open.
void kill_and_reap(pid_t pid) {
  kill(-pid, SIGKILL);
  wait_exit_status(pid);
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

// With `own_group` the tool leads a new process group, so that a tool killed
// at its time limit can be killed together with what it started. Tools
// without a time limit stay in ours and end with us.
pid_t spawn(std::vector<char*>& argv, const SpawnActions& actions, bool own_group) {
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return -1;
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  const int result = posix_spawnp(&pid, argv[0], actions.get(), &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  return result == 0 ? pid : -1;
}

void quiet_actions(SpawnActions& actions) {
  actions.to_null(STDOUT_FILENO);
  actions.to_null(STDERR_FILENO);
}

constexpr int kStreamFd = 3;
// Pipe ends are moved above the descriptors a child gets (0 to 3), so that
// each dup2 below copies and clears close-on-exec.
constexpr int kFirstFreeFd = 10;
constexpr int kCannotRun = 127;

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

std::optional<Pipe> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  // The tool writes blocking, as it would to a file.
  fcntl(write_end.get(), F_SETFL, 0);
  Pipe pipe{UniqueFd(fcntl(read_end.get(), F_DUPFD_CLOEXEC, kFirstFreeFd)),
            UniqueFd(fcntl(write_end.get(), F_DUPFD_CLOEXEC, kFirstFreeFd))};
  if (!pipe.read_end || !pipe.write_end) return std::nullopt;
  return pipe;
}

// Between fork and exec only async-signal-safe calls: another thread may
// hold any lock at the fork.
[[noreturn]] void exec_running_tool(pid_t parent, char* const argv[], int null_fd, int errors_fd,
                                    int stream_fd) {
  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(kCannotRun);  // the starter ended before the prctl
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int reset : {SIGPIPE, SIGINT, SIGTERM, SIGQUIT, SIGHUP}) ::signal(reset, SIG_DFL);
  dup2(null_fd, STDIN_FILENO);
  dup2(null_fd, STDOUT_FILENO);
  if (errors_fd >= 0) dup2(errors_fd, STDERR_FILENO);
  if (stream_fd >= 0) dup2(stream_fd, kStreamFd);
  execvp(argv[0], argv);
  _exit(kCannotRun);
}

ToolEnd tool_end_of(int status) {
  if (WIFSIGNALED(status)) return ToolEnd{-1, WTERMSIG(status)};
  return ToolEnd{WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0};
}

}  // namespace

int run_shell(const char* fixed_command) {
  return run_tool({"/bin/sh", "-c", fixed_command}, false);
}

int run_tool(std::initializer_list<const char*> args, bool quiet) {
  auto argv = argv_of(args);
  SpawnActions actions;
  if (quiet) quiet_actions(actions);
  const pid_t pid = spawn(argv, actions, false);
  return pid > 0 ? wait_exit_status(pid) : -1;
}

int run_tool(std::initializer_list<const char*> args, std::chrono::milliseconds time_limit) {
  const auto deadline = SteadyClock::now() + time_limit;
  auto argv = argv_of(args);
  SpawnActions actions;
  quiet_actions(actions);
  const pid_t pid = spawn(argv, actions, true);
  if (pid <= 0) return -1;
  if (const std::optional<int> status = wait_exit_until(pid, deadline)) return *status;
  kill_and_reap(pid);
  return -1;
}

// Between fork and exec only async-signal-safe calls: the other threads of
// the process may hold any lock at the fork.
bool start_tool(std::initializer_list<const char*> args) {
  auto argv = argv_of(args);
  const UniqueFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_device) return false;
  const pid_t go_between = fork();
  if (go_between < 0) return false;
  if (go_between == 0) {
    if (fork() == 0) {
      dup2(null_device.get(), STDOUT_FILENO);
      dup2(null_device.get(), STDERR_FILENO);
      execvp(argv[0], argv.data());
    }
    _exit(0);
  }
  return wait_exit_status(go_between) == 0;
}

ToolOutput::ToolOutput(std::initializer_list<const char*> args, std::chrono::milliseconds time_limit)
    : deadline_(SteadyClock::now() + time_limit) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  UniqueFd read_end(fds[0]);
  const UniqueFd write_end(fds[1]);
  auto argv = argv_of(args);
  SpawnActions actions;
  actions.dup_to(write_end.get(), STDOUT_FILENO);
  actions.to_null(STDERR_FILENO);
  pid_ = spawn(argv, actions, true);
  if (pid_ <= 0) return;
  started_ = true;
  out_ = std::move(read_end);
}

ToolOutput::~ToolOutput() {
  finish();
}

bool ToolOutput::read_line(char* line, std::size_t size) {
  if (size == 0) return false;
  std::size_t length = 0;
  while (length + 1 < size) {
    if (start_ == end_ && !fill()) break;
    const char next = buffer_[start_++];
    line[length++] = next;
    if (next == '\n') break;
  }
  line[length] = '\0';
  return length > 0 && !timed_out_;
}

std::size_t ToolOutput::read_some(char* data, std::size_t size) {
  if (size == 0 || (start_ == end_ && !fill())) return 0;
  const std::size_t n = std::min(size, end_ - start_);
  std::memcpy(data, buffer_.data() + start_, n);
  start_ += n;
  return n;
}

bool ToolOutput::fill() {
  while (out_) {
    pollfd readable{out_.get(), POLLIN, 0};
    const int polled = poll(&readable, 1, ms_left(deadline_));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) {
      kill_tool();
      return false;
    }
    const ssize_t got = polled > 0 ? read(out_.get(), buffer_.data(), buffer_.size()) : -1;
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    start_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
  }
  out_.reset();
  return false;
}

void ToolOutput::kill_tool() {
  out_.reset();
  if (pid_ > 0) kill_and_reap(pid_);
  pid_ = -1;
  timed_out_ = true;
}

RunningTool::~RunningTool() {
  kill_and_reap();
}

bool RunningTool::start(const std::vector<std::string>& argv, Pipes pipes) {
  if (running() || argv.empty()) return false;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const UniqueFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  std::optional<Pipe> errors = pipes.errors ? make_pipe() : std::nullopt;
  std::optional<Pipe> stream = pipes.stream ? make_pipe() : std::nullopt;
  if (!null_device || (pipes.errors && !errors) || (pipes.stream && !stream)) return false;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    exec_running_tool(parent, args.data(), null_device.get(), errors ? errors->write_end.get() : -1,
                      stream ? stream->write_end.get() : -1);
  }
  // Also here, so that a signal to the group cannot come before the child
  // has made it.
  setpgid(pid, pid);
  pid_ = pid;
  errors_ = errors ? std::move(errors->read_end) : UniqueFd();
  stream_ = stream ? std::move(stream->read_end) : UniqueFd();
  return true;
}

bool RunningTool::signal(int signal_number) const {
  return running() && kill(-pid_, signal_number) == 0;
}

std::optional<ToolEnd> RunningTool::poll_end() {
  if (!running()) return std::nullopt;
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(pid_, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == 0) return std::nullopt;
  pid_ = -1;
  // Not our child any more (reaped elsewhere): how it ended is unknown.
  return done > 0 ? tool_end_of(status) : ToolEnd{};
}

void RunningTool::kill_and_reap() {
  if (!running()) return;
  kill(-pid_, SIGKILL);
  wait_exit_status(pid_);
  pid_ = -1;
}

int ToolOutput::finish() {
  out_.reset();
  if (pid_ <= 0) return -1;
  if (const std::optional<int> status = wait_exit_until(pid_, deadline_)) {
    pid_ = -1;
    return *status;
  }
  kill_tool();
  return -1;
}

}  // namespace qbx
