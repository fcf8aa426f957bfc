// The signals qbxoutputs acts on, taken as events on a descriptor that its
// loop polls rather than by handlers: SIGINT and SIGTERM ask it to stop,
// SIGCHLD says a run ended. The runs start with none of them blocked.
#pragma once

#include "common/unique_fd.h"

namespace qbx::outputs {

class ProcessSignals {
 public:
  ProcessSignals();
  ProcessSignals(const ProcessSignals&) = delete;
  ProcessSignals& operator=(const ProcessSignals&) = delete;

  bool ready() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  // Takes every signal that came; true when one of them asks to stop.
  bool take_stop_request();

 private:
  UniqueFd fd_;
};

}  // namespace qbx::outputs
