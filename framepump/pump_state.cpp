#include "framepump/pump_state.h"

#include <unistd.h>

namespace qbx::framepump {

// The other threads may still be reading from the camera connection while it
// closes; their read fails on a socket that is gone, and the process ends
// right after with the first thread's code.
void end_process_closing_camera(PumpState& state, int code) {
  if (state.ending.exchange(true)) {
    for (;;) pause();
  }
  UDT::close(state.camera);
  _exit(code);
}

}  // namespace qbx::framepump
