#include "daemon/viewer/command_port.h"

#include "common/log.h"

namespace qbx {

void CommandPort::start_command_port() {
  log_line("Init device discovery\n");
}

}  // namespace qbx
