#include "framepump/route_pinning.h"

#include "common/tool_runner.h"

namespace qbx::framepump {

void pin_camera_route(const char* interface) {
  run_tool({"ip", "route", "del", "192.168.1.3"});
  run_tool({"ip", "route", "del", "192.168.1.3/32", "dev", interface});
  run_tool({"ip", "route", "add", "192.168.1.3/32", "dev", interface});
}

}  // namespace qbx::framepump
