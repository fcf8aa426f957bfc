// The command port: viewers register and send their commands on UDP 4242.
#pragma once

#include "daemon/viewer/viewer_link.h"

namespace qbx {

class CommandPort {
 public:
  explicit CommandPort(ViewerLink& viewers) : viewers_(viewers) {}
  CommandPort(const CommandPort&) = delete;
  CommandPort& operator=(const CommandPort&) = delete;

  void start_command_port();

 private:
  ViewerLink& viewers_;
};

}  // namespace qbx
