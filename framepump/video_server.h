// VideoServer: the program's own UDT video server on port 9000 (all local
// addresses). It accepts clients for ever; the last one accepted gets the
// camera's stream unchanged from StreamThread.
#pragma once

#include "framepump/pump_state.h"

namespace qbx::framepump {

// Returns only when the server cannot start or accepting fails; the rest of
// the program goes on without it.
void run_video_server(PumpState& state);

}  // namespace qbx::framepump
