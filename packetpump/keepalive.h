// The keep-alive loop of the main thread: one byte 0xFF to the camera every
// second, the watchdog on the camera's silence, and the viewer's
// camera-disabled flag.
#pragma once

#include "packetpump/pump_state.h"

namespace qbx::packetpump {

// Ends the process with code 10 when the camera has spoken but been silent
// for more than a second, and with code 1 when the camera gets disabled.
[[noreturn]] void run_keepalive(const PumpState& state);

}  // namespace qbx::packetpump
