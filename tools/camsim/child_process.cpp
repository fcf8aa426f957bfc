#include "tools/camsim/child_process.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "common/pause.h"

namespace qbx::camsim {
namespace {

constexpr int kStopWaitMs = 3000;
constexpr int kStopStepMs = 10;
constexpr int kCannotExec = 127;

// Only async-signal-safe calls: the video threads may hold any lock at the
// fork. The death signal goes with the thread that forked, camsim's main
// thread, which lives as long as camsim.
[[noreturn]] void exec_child(pid_t parent, char* const argv[]) {
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(kCannotExec);  // camsim died before the prctl
  ::signal(SIGPIPE, SIG_DFL);
  ::execv(argv[0], argv);
  ::_exit(kCannotExec);
}

bool reaped(pid_t pid, int options) {
  int status = 0;
  pid_t done = 0;
  do {
    done = ::waitpid(pid, &status, options);
  } while (done < 0 && errno == EINTR);
  return done != 0;  // ended, or not our child any more
}

}  // namespace

bool ChildProcess::start(const std::vector<std::string>& argv) {
  stop();
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) exec_child(parent, args.data());
  pid_ = pid;
  return true;
}

bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  if (!reaped(pid_, WNOHANG)) return true;
  pid_ = -1;
  return false;
}

void ChildProcess::stop() {
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  for (int waited = 0; waited < kStopWaitMs && running(); waited += kStopStepMs)
    pause_us(kStopStepMs * 1000L);
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  reaped(pid_, 0);
  pid_ = -1;
}

}  // namespace qbx::camsim
