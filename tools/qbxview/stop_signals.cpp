#include "tools/qbxview/stop_signals.h"

#include <csignal>

namespace qbx::qbxview {
namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) {
  stop_requested = 1;
}

}  // namespace

StopSignals StopSignals::install() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, SIGINT);
  sigaddset(&stop_set, SIGTERM);
  StopSignals signals;
  sigprocmask(SIG_BLOCK, &stop_set, &signals.wait_mask_);
  sigdelset(&signals.wait_mask_, SIGINT);
  sigdelset(&signals.wait_mask_, SIGTERM);
  return signals;
}

bool StopSignals::requested() const {
  return stop_requested != 0;
}

}  // namespace qbx::qbxview
