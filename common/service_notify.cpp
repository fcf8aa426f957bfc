#include "common/service_notify.h"

#include <systemd/sd-daemon.h>

#include <cstdlib>

namespace qbx {

// sd_watchdog_enabled also holds WATCHDOG_PID against our own pid, so a
// child that inherits the environment never takes the parent's watchdog.
ServiceNotifier::ServiceNotifier()
    : notifying_(std::getenv("NOTIFY_SOCKET") != nullptr),
      watched_(notifying_ && sd_watchdog_enabled(0, nullptr) > 0) {}

// A notify socket that is gone leaves nothing to tell: results are ignored.
void ServiceNotifier::ready() {
  if (!notifying_ || ready_sent_.exchange(true)) return;
  sd_notify(0, "READY=1");
}

void ServiceNotifier::alive() {
  if (watched_) sd_notify(0, "WATCHDOG=1");
}

}  // namespace qbx
