// Pins a camera address to the camera interface with a host route, so that
// no other interface of the box (its own Wi-Fi, Ethernet) can carry the
// camera's connection.
#pragma once

namespace qbx {

// Replaces every route for `camera_address` by one host route on
// `interface`. The ip tool's results and output are ignored; the interface
// name reaches it as one argument.
void pin_camera_route(const char* interface, const char* camera_address);

}  // namespace qbx
