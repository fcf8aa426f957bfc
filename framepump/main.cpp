// framepump: takes the camera's H.264 stream over UDT to the daemon, the
// box's local consumers and one local UDT client. Rather than reconnect, it
// ends on any failure with a code that says why, and its unit starts it
// afresh: every run begins clean, on the settings of the moment.
#include <udt/udt.h>

#include <functional>
#include <optional>
#include <utility>

#include "common/pump_start.h"
#include "common/service_notify.h"
#include "common/shared_records.h"
#include "common/thread.h"
#include "framepump/camera_connection.h"
#include "framepump/loopback_outputs.h"
#include "framepump/options.h"
#include "framepump/pump_state.h"
#include "framepump/stream_thread.h"
#include "framepump/truncating_clock.h"
#include "framepump/video_server.h"
#include "framepump/watchdog.h"

namespace qbx::framepump {
namespace {

void start_thread(PumpState& state, std::function<void()> body) {
  if (!start_detached_thread(std::move(body))) end_process_closing_camera(state, kExitFailure);
}

// Ready once the camera is connected and the video server listens, or has
// failed to, which leaves the stream going.
[[noreturn]] void run(PumpState& state, const LoopbackOutputs& outputs, ServiceNotifier& service) {
  static const TruncatingClock clock;
  Watchdog watchdog(state, clock);
  if (const std::optional<UDTSOCKET> server = open_video_server()) {
    start_thread(state, [&state, server = *server] { serve_video_clients(state, server); });
  }
  start_thread(state, [&state, &outputs] { StreamThread(state, outputs, clock).run(); });
  service.ready();
  watchdog.run(service);
}

}  // namespace
}  // namespace qbx::framepump

int main(int argc, char** argv) {
  using namespace qbx::framepump;
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    print_usage();
    return qbx::kExitFailure;
  }
  qbx::HudRecord* hud = qbx::start_pump(options->interface.c_str(), kCameraAddress);
  if (hud == nullptr) return qbx::kExitFailure;

  const std::optional<LoopbackOutputs> outputs = LoopbackOutputs::open();
  if (!outputs) return qbx::kExitFailure;
  UDT::startup();
  qbx::ServiceNotifier service;
  PumpState state(*options, *hud);
  const std::optional<UDTSOCKET> camera = connect_to_camera(options->host, options->port);
  if (!camera) qbx::end_process(qbx::kExitFailure);
  state.camera = *camera;
  run(state, *outputs, service);
}
