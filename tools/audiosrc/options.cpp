#include "tools/audiosrc/options.h"

#include <getopt.h>

#include <optional>
#include <string_view>

#include "tools/common/option_values.h"

namespace qbx::audiosrc {
namespace {

using tools::quoted;

constexpr option kLongOptions[] = {
    {"rate", required_argument, nullptr, 'r'},     {"size", required_argument, nullptr, 's'},
    {"duration", required_argument, nullptr, 'd'}, {"count", required_argument, nullptr, 'n'},
    {"help", no_argument, nullptr, 'h'},           {nullptr, 0, nullptr, 0},
};

constexpr double kMaxRate = 1'000'000.0;
constexpr double kMaxDurationSeconds = 365.0 * 24 * 3600;

using Problem = tools::OptionProblem;

Problem set_positive(std::string_view value, double max, std::string_view problem, double& field) {
  const std::optional<double> number = tools::parse_positive_number(value, max);
  if (!number) return std::string(problem) + ", got " + quoted(value);
  field = *number;
  return std::nullopt;
}

Problem apply_option(int id, std::string_view value, Options& options) {
  switch (id) {
    case 'r':
      return set_positive(value, kMaxRate, "--rate: expected chunks per second above 0", options.rate);
    case 's':
      return tools::set_number("--size", value, 1, static_cast<std::int64_t>(kMaxChunkBytes), options.size);
    case 'd': {
      double seconds = 0;
      Problem problem =
          set_positive(value, kMaxDurationSeconds, "--duration: expected seconds above 0", seconds);
      if (!problem) options.duration_s = seconds;
      return problem;
    }
    case 'n': return tools::set_count("--count", value, options.count);
    default: return "unknown option";
  }
}

}  // namespace

CommandLine parse_command_line(int argc, char* const argv[]) {
  return tools::read_command_line<Options>(argc, argv, "r:s:d:n:h", kLongOptions, apply_option);
}

const char* usage_text() {
  return "usage: audiosrc [-r RATE] [-s BYTES] [-d SECONDS] [-n COUNT]\n"
         "Sends audio chunks to the box's audio input, UDP 127.0.0.1:4001, at a\n"
         "steady rate, as the audio capture does, until COUNT chunks are sent,\n"
         "SECONDS have passed, or SIGINT or SIGTERM comes.\n"
         "  -r, --rate RATE        chunks per second (default 50)\n"
         "  -s, --size BYTES       bytes per chunk, 1 to 65507 (default 1024)\n"
         "  -d, --duration SECONDS stop after this time\n"
         "  -n, --count COUNT      stop after this many chunks\n"
         "  -h, --help             this text\n"
         "Chunk k holds k as 32-bit little-endian in bytes 0-3 and (k + i) mod 256\n"
         "in every further byte i. At the end it writes\n"
         "\"audiosrc: sent N chunks of B bytes\" to standard error.\n"
         "Exit codes: 0 done, 1 no socket, 2 bad command line.\n";
}

}  // namespace qbx::audiosrc
