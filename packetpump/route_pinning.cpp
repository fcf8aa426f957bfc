#include "packetpump/route_pinning.h"

#include "common/tool_runner.h"

namespace qbx::packetpump {

void pin_camera_route(const char* interface) {
  run_tool({"ip", "route", "del", "192.168.1.2"});
  run_tool({"ip", "route", "del", "192.168.1.2/32", "dev", interface});
  run_tool({"ip", "route", "add", "192.168.1.2/32", "dev", interface});
}

}  // namespace qbx::packetpump
