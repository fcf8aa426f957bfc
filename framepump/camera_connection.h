// The UDT connection to the camera's video service.
#pragma once

#include <udt/udt.h>

#include <optional>
#include <string>

namespace qbx::framepump {

// Resolves `host` and `port`, makes a stream socket with 10,000,000-byte UDT
// and UDP receive buffers and connects it. On failure writes
// "error: <reason>\n" and gives nothing. UDT must be started.
std::optional<UDTSOCKET> connect_to_camera(const std::string& host, int port);

}  // namespace qbx::framepump
