#include "packetpump/daemon_reader.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include "common/pump_start.h"
#include "packetpump/camera_connection.h"

namespace qbx::packetpump {

void run_daemon_reader(const PumpState& state) {
  std::uint8_t datagram[1300];
  for (;;) {
    const ssize_t n = recv(state.daemon.get(), datagram, sizeof datagram, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) end_process(kExitFailure);
    // An empty datagram has nothing for the camera; it is no failure.
    if (n == 0) continue;
    send_to_camera(state.camera.get(), datagram, static_cast<std::size_t>(n));
  }
}

}  // namespace qbx::packetpump
