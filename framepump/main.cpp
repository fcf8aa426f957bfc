// framepump: pulls the camera's H.264 stream over UDT and hands it to the
// daemon's video port, the local consumers and one local UDT client. It keeps
// no state across runs and never reconnects: every failure ends it with an
// exit code, and the box's start-up scripts start it again.
#include <udt/udt.h>

#include <functional>
#include <optional>
#include <utility>

#include "common/pump_start.h"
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

[[noreturn]] void run(PumpState& state, const LoopbackOutputs& outputs) {
  static const TruncatingClock clock;
  Watchdog watchdog(state, clock);
  start_thread(state, [&state] { run_video_server(state); });
  start_thread(state, [&state, &outputs] { StreamThread(state, outputs, clock).run(); });
  watchdog.run();
}

}  // namespace
}  // namespace qbx::framepump

int main(int argc, char** argv) {
  using namespace qbx::framepump;
  const std::optional<Options> options = parse_options(argc, argv);
  if (!options) {
    print_usage();
    return kExitFailure;
  }
  qbx::HudRecord* hud = qbx::start_pump(options->interface.c_str(), kCameraAddress);
  if (hud == nullptr) return kExitFailure;

  const std::optional<LoopbackOutputs> outputs = LoopbackOutputs::open();
  if (!outputs) return kExitFailure;
  UDT::startup();
  PumpState state(*options, *hud);
  const std::optional<UDTSOCKET> camera = connect_to_camera(options->host, options->port);
  if (!camera) qbx::end_process(kExitFailure);
  state.camera = *camera;
  run(state, *outputs);
}
