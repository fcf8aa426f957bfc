// camsim: a simulated camera for the box. It listens on the camera's control
// address, logs and acts on the packets the box sends, and sends the camera's
// status pushes (see --help).
#include <cstdio>
#include <variant>

#include "tools/camsim/camera_server.h"
#include "tools/camsim/options.h"
#include "tools/camsim/stop_signals.h"
#include "tools/camsim/video_service.h"

int main(int argc, char** argv) {
  using namespace qbx::camsim;
  const CommandLine command_line = parse_command_line(argc, argv);
  if (std::holds_alternative<HelpRequest>(command_line)) {
    std::fputs(usage_text(), stdout);
    return kExitDone;
  }
  if (const auto* error = std::get_if<UsageError>(&command_line)) {
    std::fprintf(stderr, "camsim: %s\n%s", error->message.c_str(), usage_text());
    return kExitUsage;
  }
  install_stop_signals();
  const Options& options = std::get<Options>(command_line);
  VideoService video;
  if (options.video.enabled && !video.start(options.video, options.kind)) return kExitCannotListen;
  return run_camera_server(options);
}
