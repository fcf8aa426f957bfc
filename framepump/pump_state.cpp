#include "framepump/pump_state.h"

#include <unistd.h>

#include "common/relaxed.h"

namespace qbx::framepump {

bool camera_disabled(const HudRecord& hud) {
  return load_relaxed(hud.camera_disabled) != 0;
}

void end_process(int code) {
  _exit(code);
}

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
