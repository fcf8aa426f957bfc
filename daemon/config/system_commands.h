// The system and parameter commands of viewers. Every JSON command comes
// here before it goes to the camera commands; none of them is acted on here.
#pragma once

#include "daemon/state/records.h"

namespace qbx {

class SystemCommands {
 public:
  explicit SystemCommands(Records& records) : records_(records) {}
  SystemCommands(const SystemCommands&) = delete;
  SystemCommands& operator=(const SystemCommands&) = delete;

  void handle_system_command(const char* json_text);

 private:
  Records& records_;
};

}  // namespace qbx
