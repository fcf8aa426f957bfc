// The viewers' JSON camera commands, turned into camera packets.
#pragma once

#include "daemon/core/records.h"

namespace qbx {

class CameraCommands {
 public:
  explicit CameraCommands(Records& records) : records_(records) {}
  CameraCommands(const CameraCommands&) = delete;
  CameraCommands& operator=(const CameraCommands&) = delete;

  // Acts on the commands it knows and ignores the rest.
  void handle_camera_command(const char* json_text);

 private:
  Records& records_;
};

}  // namespace qbx
