#include "box/qbxoutputs/process_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

namespace qbx::outputs {

ProcessSignals::ProcessSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int taken : {SIGINT, SIGTERM, SIGCHLD}) sigaddset(&signals, taken);
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) return;
  fd_.reset(signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC));
}

bool ProcessSignals::take_stop_request() {
  bool stop = false;
  signalfd_siginfo info{};
  for (;;) {
    const ssize_t got = read(fd_.get(), &info, sizeof info);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof info)) return stop;
    if (info.ssi_signo == SIGINT || info.ssi_signo == SIGTERM) stop = true;
  }
}

}  // namespace qbx::outputs
