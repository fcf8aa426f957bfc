// DaemonReader: the daemon's datagrams go unchanged into the camera
// connection.
#pragma once

#include "packetpump/pump_state.h"

namespace qbx::packetpump {

// Runs until receiving fails, then ends the process with code 1. An empty
// datagram is passed over.
[[noreturn]] void run_daemon_reader(const PumpState& state);

}  // namespace qbx::packetpump
