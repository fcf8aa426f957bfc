// qbxview: a viewer of a Quillerbandix box on the command line. It registers
// like the viewer app, prints every status message the box sends, stores the
// video and audio streams, and sends commands (see --help).
#include <csignal>

#include "tools/common/stop_signals.h"
#include "tools/qbxview/options.h"
#include "tools/qbxview/viewer_session.h"

int main(int argc, char** argv) {
  using namespace qbx::qbxview;
  const CommandLine command_line = parse_command_line(argc, argv);
  if (const auto status = qbx::tools::exit_without_running("qbxview", command_line, usage_text()))
    return *status;
  // A reader that goes away (qbxview | head) ends the run through a failed
  // write, which still unregisters.
  std::signal(SIGPIPE, SIG_IGN);
  qbx::install_stop_signals();
  const sigset_t wait_mask = qbx::block_stop_signals();
  return run_qbxview(std::get<Options>(command_line), wait_mask);
}
