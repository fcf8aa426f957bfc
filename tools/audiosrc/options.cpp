#include "tools/audiosrc/options.h"

#include <getopt.h>

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "tools/common/option_values.h"

namespace qbx::audiosrc {
namespace {

using tools::parse_integer;
using tools::quoted;

constexpr option kLongOptions[] = {
    {"rate", required_argument, nullptr, 'r'},     {"size", required_argument, nullptr, 's'},
    {"duration", required_argument, nullptr, 'd'}, {"count", required_argument, nullptr, 'n'},
    {"help", no_argument, nullptr, 'h'},           {nullptr, 0, nullptr, 0},
};

constexpr double kMaxRate = 1'000'000.0;
constexpr double kMaxDurationSeconds = 365.0 * 24 * 3600;

// A positive decimal number up to `max`.
std::optional<double> parse_positive(const char* text, double max) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0.0 || value > max)
    return std::nullopt;
  return value;
}

}  // namespace

CommandLine parse_command_line(int argc, char* const argv[]) {
  Options options;
  optind = 1;
  opterr = 0;
  for (int id; (id = getopt_long(argc, argv, ":r:s:d:n:h", kLongOptions, nullptr)) != -1;) {
    const std::string_view value = optarg != nullptr ? optarg : "";
    switch (id) {
      case 'r': {
        const auto rate = parse_positive(optarg, kMaxRate);
        if (!rate) return UsageError{"--rate: expected chunks per second above 0, got " + quoted(value)};
        options.rate = *rate;
        break;
      }
      case 's': {
        const auto size = parse_integer(value, 1, static_cast<std::int64_t>(kMaxChunkBytes));
        if (!size) return UsageError{"--size: expected bytes from 1 to 65507, got " + quoted(value)};
        options.size = static_cast<std::size_t>(*size);
        break;
      }
      case 'd': {
        const auto duration = parse_positive(optarg, kMaxDurationSeconds);
        if (!duration) return UsageError{"--duration: expected seconds above 0, got " + quoted(value)};
        options.duration_s = *duration;
        break;
      }
      case 'n': {
        const auto count = parse_integer(value, 1, INT64_MAX);
        if (!count) return UsageError{"--count: expected a number above 0, got " + quoted(value)};
        options.count = *count;
        break;
      }
      case 'h': return HelpRequest{};
      case ':': return UsageError{std::string("option needs a value: ") + argv[optind - 1]};
      default: return UsageError{std::string("unknown option: ") + argv[optind - 1]};
    }
  }
  if (optind < argc) return UsageError{std::string("unexpected argument: ") + argv[optind]};
  return options;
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
