// qbxinput: stands in for the box's RC, joystick and menu reader processes,
// writing their input into the HUD record one step at a time or from a timed
// script (see --help).
#include <chrono>
#include <cstdio>

#include "tools/qbxinput/options.h"
#include "tools/qbxinput/runner.h"

int main(int argc, char** argv) {
  using namespace qbx::qbxinput;
  const auto start = std::chrono::steady_clock::now();
  const CommandLine command_line = parse_command_line(argc, argv);
  if (std::holds_alternative<HelpRequest>(command_line)) {
    std::fputs(usage_text().c_str(), stdout);
    return kExitDone;
  }
  if (const auto* error = std::get_if<UsageError>(&command_line)) {
    std::fprintf(stderr, "qbxinput: %s (qbxinput --help lists the steps)\n", error->message.c_str());
    return kExitUsage;
  }
  const Options& options = std::get<Options>(command_line);
  if (options.step) return run_step(*options.step);
  return run_script_file(options.script_path, start);
}
