// The command line of relaysim.
#pragma once

#include <cstdint>
#include <string>

#include "tools/common/command_line.h"

namespace qbx::relaysim {

inline constexpr int kExitDone = 0;
inline constexpr int kExitCannotListen = 1;
// A bad command line exits with tools::kExitUsage (2).

struct Options {
  std::string listen_address = "0.0.0.0";
  std::uint16_t listen_port = 4243;  // 0: any free port, printed when listening
  std::uint32_t session_id = 17;
  std::int32_t viewer_timeout_ms = 10000;
  std::size_t max_viewers = 64;
};

using tools::HelpRequest;
using tools::UsageError;
using CommandLine = tools::CommandLine<Options>;

CommandLine parse_command_line(int argc, char* const argv[]);
const char* usage_text();

}  // namespace qbx::relaysim
