// The packet link to the daemon: one UDP socket towards 127.0.0.1:5001. It
// is never bound explicitly; the system gives it a source port at the first
// send, and the daemon answers to that port.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/unique_fd.h"

namespace qbx::packetpump {

UniqueFd open_daemon_socket();

// One packet as one datagram; false when the send fails.
bool send_to_daemon(int daemon, const std::uint8_t* packet, std::size_t length);

}  // namespace qbx::packetpump
