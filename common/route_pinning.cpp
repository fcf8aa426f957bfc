#include "common/route_pinning.h"

#include <string>

#include "common/tool_runner.h"

namespace qbx {

void pin_camera_route(const char* interface, const char* camera_address) {
  const std::string host_route = std::string(camera_address) + "/32";
  run_tool({"ip", "route", "del", camera_address});
  run_tool({"ip", "route", "del", host_route.c_str(), "dev", interface});
  run_tool({"ip", "route", "add", host_route.c_str(), "dev", interface});
}

}  // namespace qbx
