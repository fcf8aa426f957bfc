// Decoding of the camera's pushes and the state of the data link.
#pragma once

#include "common/clock.h"
#include "daemon/core/records.h"

namespace qbx {

class Telemetry {
 public:
  Telemetry(Records& records, const Clock& clock) : records_(records), clock_(clock) {}
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  // Called by the status loop on every pass.
  void data_link_watchdog();

 private:
  Records& records_;
  const Clock& clock_;
};

}  // namespace qbx
