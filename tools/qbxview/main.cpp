// qbxview: a viewer of a Quillerbandix box on the command line. It registers
// like the viewer app, prints every status message the box sends, stores the
// video and audio streams, and sends commands (see --help).
#include <csignal>
#include <cstdio>

#include "tools/qbxview/options.h"
#include "tools/qbxview/stop_signals.h"
#include "tools/qbxview/viewer_session.h"

int main(int argc, char** argv) {
  using namespace qbx::qbxview;
  const CommandLine command_line = parse_command_line(argc, argv);
  if (std::holds_alternative<HelpRequest>(command_line)) {
    std::fputs(usage_text(), stdout);
    return kExitDone;
  }
  if (const auto* error = std::get_if<UsageError>(&command_line)) {
    std::fprintf(stderr, "qbxview: %s\n%s", error->message.c_str(), usage_text());
    return kExitUsage;
  }
  // A reader that goes away (qbxview | head) ends the run through a failed
  // write, which still unregisters.
  std::signal(SIGPIPE, SIG_IGN);
  const StopSignals stop = StopSignals::install();
  return run_qbxview(std::get<Options>(command_line), stop);
}
