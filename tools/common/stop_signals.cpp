#include "tools/common/stop_signals.h"

#include <csignal>

namespace qbx {
namespace {

volatile std::sig_atomic_t stop_flag = 0;

void request_stop(int) {
  stop_flag = 1;
}

}  // namespace

void install_stop_signals() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool stop_requested() {
  return stop_flag != 0;
}

}  // namespace qbx
