// The keep-alive loop of the main thread: one byte 0xFF to the camera every
// second, the watchdog on the camera's silence, and the viewer's
// camera-disabled flag.
#pragma once

#include "common/service_notify.h"
#include "packetpump/pump_state.h"

namespace qbx::packetpump {

// Ends the process with code 10 when the camera has spoken but been silent
// for more than a second, and with code 1 when the camera gets disabled.
// Every pass tells `service` that the pump lives: a pass never waits for
// the camera longer than the send timeout.
[[noreturn]] void run_keepalive(const PumpState& state, ServiceNotifier& service);

}  // namespace qbx::packetpump
