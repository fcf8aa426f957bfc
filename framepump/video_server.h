// VideoServer: UDT on port 9000 (all local addresses) for a local client
// that wants the camera's stream as the camera sent it. It accepts clients
// for ever and the newest gets the stream, so a client that comes back
// takes over at once from its dead connection.
#pragma once

#include <udt/udt.h>

#include <optional>

#include "framepump/pump_state.h"

namespace qbx::framepump {

// What a client may fall behind, in bytes, before it is taken on to the next
// keyframe: about five seconds of the camera's usual 3 Mbit/s. A client
// further behind is better served by a fresh keyframe than by old pictures,
// and the buffer is memory of the box.
inline constexpr int kClientSendBuffer = 2'000'000;

// "Starting video server", then the server's socket, bound and listening
// ("server is ready at port: 9000"); nothing when it cannot start, since
// the daemon's stream matters more than this one client.
std::optional<UDTSOCKET> open_video_server();

// Accepts clients on `server` for ever; returns only when accepting fails.
void serve_video_clients(PumpState& state, UDTSOCKET server);

}  // namespace qbx::framepump
