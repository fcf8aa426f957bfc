#include "packetpump/pump_state.h"

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace qbx::packetpump {

// Shut down rather than closed: the descriptor stays taken until the process
// is gone, so a socket that another thread opens meanwhile (the tap port, a
// tap client) cannot get its number and receive what is meant for the
// camera. Other threads may still write to the connection until then; their
// failed writes must not end the process with another code.
void end_process_closing_camera(const PumpState& state, int code) {
  std::signal(SIGPIPE, SIG_IGN);
  ::shutdown(state.camera.get(), SHUT_RDWR);
  _exit(code);
}

}  // namespace qbx::packetpump
