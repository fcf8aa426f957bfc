// SIGTERM, SIGINT and SIGHUP end audiocap in order. They stay blocked in
// every thread (GStreamer's inherit the mask), and the main thread takes them
// in its waits, so a stop cuts any wait short and needs no handler.
#pragma once

#include <signal.h>

#include <chrono>

namespace qbx::audiocap {

class StopSignals {
 public:
  // Blocks the signals: make it before any other thread starts.
  StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to `timeout`; false once a stop signal has come.
  bool wait(std::chrono::milliseconds timeout);
  bool stopped() const { return stopped_; }

 private:
  sigset_t signals_{};
  bool stopped_ = false;
};

}  // namespace qbx::audiocap
