// What a program tells systemd when systemd started it with a notify socket:
// that its start-up is done, and on every pass of a loop that only a healthy
// process keeps running, that it is alive. Outside systemd, or with no
// watchdog on the unit, the calls do nothing.
#pragma once

#include <atomic>

namespace qbx {

class ServiceNotifier {
 public:
  // Reads the environment systemd gives the service (NOTIFY_SOCKET,
  // WATCHDOG_USEC, WATCHDOG_PID) once, here.
  ServiceNotifier();
  ServiceNotifier(const ServiceNotifier&) = delete;
  ServiceNotifier& operator=(const ServiceNotifier&) = delete;

  // "READY=1", the first time only.
  void ready();
  // "WATCHDOG=1" when the unit watches this process.
  void alive();

 private:
  const bool notifying_;
  const bool watched_;
  std::atomic<bool> ready_sent_{false};
};

}  // namespace qbx
