// relaysim: a relay server for a Quillerbandix box and its remote viewers, for
// tests and the demo (see --help).
#include "tools/common/stop_signals.h"
#include "tools/relaysim/options.h"
#include "tools/relaysim/server_loop.h"

int main(int argc, char** argv) {
  using namespace qbx::relaysim;
  const CommandLine command_line = parse_command_line(argc, argv);
  if (const auto status = qbx::tools::exit_without_running("relaysim", command_line, usage_text()))
    return *status;
  qbx::install_stop_signals();
  return run_relaysim(std::get<Options>(command_line));
}
