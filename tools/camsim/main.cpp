// camsim: a simulated camera for the box. It listens on the camera's control
// address, logs and acts on the packets the box sends, and sends the camera's
// status pushes (see --help).
#include <csignal>
#include <optional>

#include "tools/camsim/camera_server.h"
#include "tools/camsim/card_folder.h"
#include "tools/camsim/ftp_service.h"
#include "tools/camsim/options.h"
#include "tools/camsim/video_service.h"
#include "tools/common/stop_signals.h"

int main(int argc, char** argv) {
  using namespace qbx::camsim;
  using qbx::install_stop_signals;
  using qbx::stop_requested;
  const CommandLine command_line = parse_command_line(argc, argv);
  if (const auto status = qbx::tools::exit_without_running("camsim", command_line, usage_text()))
    return *status;
  install_stop_signals();
  // A box that goes away mid-write is a failed send, not the end of camsim.
  std::signal(SIGPIPE, SIG_IGN);
  const Options& options = std::get<Options>(command_line);
  std::optional<CardFolder> card_folder;
  if (options.media_dir && !(card_folder = CardFolder::open(*options.media_dir))) return kExitCannotListen;
  // Started before the video threads, from the thread that lives as long as
  // camsim: the server's death signal is tied to it.
  FtpService ftp;
  if (options.ftp && !ftp.start(card_folder->root(), options.ftp_address))
    return stop_requested() ? kExitDone : kExitCannotListen;
  VideoService video;
  if (options.video.enabled && !video.start(options.video, options.kind)) return kExitCannotListen;
  return run_camera_server(options, card_folder ? &*card_folder : nullptr);
}
