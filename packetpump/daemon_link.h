// The packet link to the daemon, UDP to 127.0.0.1:5001. The socket is left
// unbound: the daemon answers whichever port sent to it last, so a
// packetpump started again on a new port is followed without any setting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/unique_fd.h"

namespace qbx::packetpump {

UniqueFd open_daemon_socket();

// One packet as one datagram; false when the send fails.
bool send_to_daemon(int daemon, const std::uint8_t* packet, std::size_t length);

}  // namespace qbx::packetpump
