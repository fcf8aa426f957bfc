// Pins the camera's video address to the camera interface with a host route,
// so that no other interface of the box can carry the video connection.
#pragma once

namespace qbx::framepump {

// Replaces every route for 192.168.1.3 (whatever -h names) by one host route
// on `interface`. The ip tool's results and output are ignored; the interface
// name reaches it as one argument.
void pin_camera_route(const char* interface);

}  // namespace qbx::framepump
