// The system and parameter commands of viewers. Every JSON command comes
// here before it goes to the camera commands; none of them is acted on here.
#pragma once

#include "daemon/config/config_writer.h"
#include "daemon/state/records.h"

namespace qbx {

class SystemCommands {
 public:
  SystemCommands(Records& records, ConfigWriter& config_writer)
      : records_(records), config_writer_(config_writer) {}
  SystemCommands(const SystemCommands&) = delete;
  SystemCommands& operator=(const SystemCommands&) = delete;

  void handle_system_command(const char* json_text);

 private:
  Records& records_;
  ConfigWriter& config_writer_;
};

}  // namespace qbx
