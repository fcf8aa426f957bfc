#include "packetpump/pump_state.h"

#include <unistd.h>

#include "common/relaxed.h"

namespace qbx::packetpump {

bool camera_disabled(const HudRecord& hud) {
  return load_relaxed(hud.camera_disabled) != 0;
}

void end_process(int code) {
  _exit(code);
}

// Other threads may still be reading or writing the camera connection while
// it closes; they get an error for a descriptor that is gone, which nobody
// looks at, and the process ends right after.
void end_process_closing_camera(const PumpState& state, int code) {
  ::close(state.camera.get());
  _exit(code);
}

}  // namespace qbx::packetpump
