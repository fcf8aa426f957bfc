// packetpump: the camera's TCP stream, cut into packets for the daemon, and
// the daemon's packets back to the camera; a tap port shows the raw stream.
// Rather than reconnect, it ends on any failure with a code that says why,
// and its unit starts it afresh: every run begins clean, on the settings of
// the moment.
#include <functional>
#include <utility>

#include "common/log.h"
#include "common/pump_start.h"
#include "common/service_notify.h"
#include "common/shared_records.h"
#include "common/thread.h"
#include "packetpump/camera_connection.h"
#include "packetpump/camera_reader.h"
#include "packetpump/daemon_link.h"
#include "packetpump/daemon_reader.h"
#include "packetpump/keepalive.h"
#include "packetpump/options.h"
#include "packetpump/pump_state.h"
#include "packetpump/tap_listener.h"

namespace qbx::packetpump {
namespace {

void start_thread(const PumpState& state, std::function<void()> body) {
  if (!start_detached_thread(std::move(body))) end_process_closing_camera(state, kExitFailure);
}

[[noreturn]] void run(PumpState& state, ServiceNotifier& service) {
  start_thread(state, [&state] { CameraReader(state).run(); });
  start_thread(state, [&state] { run_daemon_reader(state); });
  start_thread(state, [&state] { serve_tap_clients(state); });
  service.ready();
  run_keepalive(state, service);
}

}  // namespace
}  // namespace qbx::packetpump

int main(int argc, char** argv) {
  using namespace qbx::packetpump;
  const auto options = parse_options(argc, argv);
  if (!options) {
    print_usage();
    return qbx::kExitFailure;
  }
  qbx::HudRecord* hud = qbx::start_pump(options->interface.c_str(), kCameraAddress);
  if (hud == nullptr) return qbx::kExitFailure;

  qbx::ServiceNotifier service;
  PumpState state(*hud);
  state.daemon = open_daemon_socket();
  if (!state.daemon) return qbx::kExitFailure;
  state.camera = connect_to_camera();
  if (!state.camera) {
    qbx::out_line("connection error\n");
    return qbx::kExitFailure;
  }
  qbx::out_line("data connected\n");
  state.tap_listener = listen_on_tap_port();
  run(state, service);
}
