#include "box/audiocap/stop_signals.h"

#include <pthread.h>

#include <ctime>

namespace qbx::audiocap {

StopSignals::StopSignals() {
  sigemptyset(&signals_);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals_, signal_number);
  pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
}

bool StopSignals::wait(std::chrono::milliseconds timeout) {
  if (stopped_) return false;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec limit{static_cast<std::time_t>(seconds.count()),
                       static_cast<long>(std::chrono::nanoseconds(timeout - seconds).count())};
  // A stop, a time-out, or an interruption (SIGSTOP and SIGCONT) that counts
  // as a time-out.
  stopped_ = sigtimedwait(&signals_, nullptr, &limit) > 0;
  return !stopped_;
}

}  // namespace qbx::audiocap
