// The tap port, TCP 6789 on all local addresses: one monitoring client at a
// time sees every byte that comes from the camera, and what it sends goes
// to the camera unchecked. Nothing the client does affects the camera or
// the daemon path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/unique_fd.h"
#include "packetpump/pump_state.h"

namespace qbx::packetpump {

// The tap port, bound and listening. Ends the process with code 1 when the
// port cannot be set up.
UniqueFd listen_on_tap_port();

// Serves tap clients one after another on `state.tap_listener`. Ends only
// this thread when accepting fails.
void serve_tap_clients(PumpState& state);

// Hands a raw camera chunk to the tap client, if one is connected.
void copy_to_tap(const PumpState& state, const std::uint8_t* chunk, std::size_t n);

}  // namespace qbx::packetpump
