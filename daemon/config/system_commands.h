// The system and parameter commands of viewers: configuration report,
// parameter changes, Wi-Fi scan, reboot, restart and shutdown.
#pragma once

#include "daemon/state/records.h"

namespace qbx {

class SystemCommands {
 public:
  explicit SystemCommands(Records& records) : records_(records) {}
  SystemCommands(const SystemCommands&) = delete;
  SystemCommands& operator=(const SystemCommands&) = delete;

  // Acts on the commands it knows and ignores the rest.
  void handle_system_command(const char* json_text);

 private:
  Records& records_;
};

}  // namespace qbx
