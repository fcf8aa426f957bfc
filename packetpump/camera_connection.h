// The TCP connection to the camera's control and telemetry port, tuned for
// small packets with low latency.
#pragma once

#include <cstddef>

#include "common/unique_fd.h"

namespace qbx::packetpump {

inline constexpr const char* kCameraAddress = "192.168.1.2";

// Connects to 192.168.1.2:5678: receive time-out 3 s, send time-out 20 ms,
// no-delay. Invalid when the socket cannot be made or the connection fails.
UniqueFd connect_to_camera();

// One send call of the whole unit. The result is ignored: the 20 ms send
// time-out may cut a unit short, and a reset connection may end the process
// through SIGPIPE, which stays at its default on purpose.
void send_to_camera(int camera, const void* bytes, std::size_t n);

}  // namespace qbx::packetpump
