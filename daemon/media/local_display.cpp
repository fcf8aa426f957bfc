#include "daemon/media/local_display.h"

#include "common/tool_runner.h"

namespace qbx {

void restart_local_display() {
  run_shell("killall -q panelview &");
}

}  // namespace qbx
