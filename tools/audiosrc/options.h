// The command line of audiosrc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/common/command_line.h"

namespace qbx::audiosrc {

inline constexpr int kExitDone = 0;
inline constexpr int kExitNoSocket = 1;
// A bad command line exits with tools::kExitUsage (2).
// The largest UDP payload over IPv4.
inline constexpr std::size_t kMaxChunkBytes = 65507;

struct Options {
  double rate = 50.0;       // chunks per second
  std::size_t size = 1024;  // bytes per chunk
  std::optional<double> duration_s;
  std::optional<std::int64_t> count;
};

using tools::HelpRequest;
using tools::UsageError;
using CommandLine = tools::CommandLine<Options>;

CommandLine parse_command_line(int argc, char* const argv[]);
const char* usage_text();

}  // namespace qbx::audiosrc
