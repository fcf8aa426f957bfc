// The command line of qbxinput: the words of one step, or --script FILE.
#pragma once

#include <optional>
#include <string>

#include "tools/common/command_line.h"
#include "tools/qbxinput/step.h"

namespace qbx::qbxinput {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // the record could not be mapped, or a step found nothing mapped
inline constexpr int kExitUsage = 2;   // a bad command line, step or script; nothing was written

struct Options {
  std::optional<Step> step;  // nothing: run the script at script_path
  std::string script_path;
};

using tools::HelpRequest;
using tools::UsageError;
using CommandLine = tools::CommandLine<Options>;

CommandLine parse_command_line(int argc, char* const argv[]);
std::string usage_text();

}  // namespace qbx::qbxinput
