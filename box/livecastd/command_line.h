// livecastd's command line: it takes no options but --help, since everything
// it serves comes from "/config_mem" and fixed ports.
#pragma once

#include <string>
#include <variant>

namespace qbx::livecastd {

struct Run {};
struct HelpRequest {};
struct UsageError {
  std::string problem;
};
using CommandLine = std::variant<Run, HelpRequest, UsageError>;

inline constexpr int kExitHelp = 0;
inline constexpr int kExitUsage = 2;

CommandLine read_command_line(int argc, char* const argv[]);

// What main returns when it is not to run: the usage on standard output for
// --help, or the problem and the usage on standard error.
int answer_without_running(const CommandLine& line);

}  // namespace qbx::livecastd
