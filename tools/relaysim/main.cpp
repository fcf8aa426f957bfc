// relaysim: a relay server for a Quillerbandix box and its remote viewers, for
// tests and the demo (see --help).
#include <cstdio>
#include <variant>

#include "tools/common/stop_signals.h"
#include "tools/relaysim/options.h"
#include "tools/relaysim/server_loop.h"

int main(int argc, char** argv) {
  using namespace qbx::relaysim;
  using qbx::install_stop_signals;
  const CommandLine command_line = parse_command_line(argc, argv);
  if (std::holds_alternative<HelpRequest>(command_line)) {
    std::fputs(usage_text(), stdout);
    return kExitDone;
  }
  if (const auto* error = std::get_if<UsageError>(&command_line)) {
    std::fprintf(stderr, "relaysim: %s\n%s", error->message.c_str(), usage_text());
    return kExitUsage;
  }
  install_stop_signals();
  return run_relaysim(std::get<Options>(command_line));
}
