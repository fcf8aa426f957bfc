// SIGINT and SIGTERM end the tool in order: their handler only sets a flag,
// and they stay blocked except while the tool waits for datagrams, so a
// signal either ends that wait or is seen before the next one.
#pragma once

#include <signal.h>

namespace qbx::qbxview {

class StopSignals {
 public:
  // Installs the handler and blocks both signals.
  static StopSignals install();

  bool requested() const;
  // The signal mask to wait under: the one from before install().
  const sigset_t& wait_mask() const { return wait_mask_; }

 private:
  sigset_t wait_mask_{};
};

}  // namespace qbx::qbxview
