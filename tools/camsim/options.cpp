#include "tools/camsim/options.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <charconv>
#include <random>
#include <string_view>

namespace qbx::camsim {
namespace {

enum OptionId {
  kBind = 256,
  kPort,
  kRefuse,
  kSilentAfter,
  kFragment,
  kSeed,
  kVerbose,
};

constexpr option kLongOptions[] = {
    {"bind", required_argument, nullptr, kBind},
    {"port", required_argument, nullptr, kPort},
    {"refuse", no_argument, nullptr, kRefuse},
    {"silent-after", required_argument, nullptr, kSilentAfter},
    {"fragment", optional_argument, nullptr, kFragment},
    {"seed", required_argument, nullptr, kSeed},
    {"verbose", no_argument, nullptr, kVerbose},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

constexpr std::int64_t kMaxPiece = 255;
constexpr std::int64_t kMaxSilentAfterMs = 24LL * 3600 * 1000;

using Problem = std::optional<std::string>;

std::string quoted(std::string_view value) {
  return "'" + std::string(value) + "'";
}

std::optional<std::int64_t> parse_integer(std::string_view text, std::int64_t min, std::int64_t max) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

Problem set_bind(std::string_view value, Options& options) {
  in_addr address{};
  const std::string text(value);
  if (inet_pton(AF_INET, text.c_str(), &address) != 1)
    return "--bind: expected a dotted IPv4 address, got " + quoted(value);
  options.bind_address = text;
  return std::nullopt;
}

Problem set_port(std::string_view value, Options& options) {
  const auto port = parse_integer(value, 0, 65535);
  if (!port) return "--port: expected a number from 0 to 65535, got " + quoted(value);
  options.port = static_cast<std::uint16_t>(*port);
  return std::nullopt;
}

Problem set_silent_after(std::string_view value, Options& options) {
  const auto ms = parse_integer(value, 0, kMaxSilentAfterMs);
  if (!ms)
    return "--silent-after: expected milliseconds from 0 to " + std::to_string(kMaxSilentAfterMs) + ", got " +
           quoted(value);
  options.silent_after_ms = *ms;
  return std::nullopt;
}

Problem set_fragment(const char* value, Options& options) {
  if (!options.fragmenting) options.fragmenting = Fragmenting{};
  if (value == nullptr) return std::nullopt;
  const auto piece = parse_integer(value, 1, kMaxPiece);
  if (!piece)
    return "--fragment: expected a largest piece of 1 to " + std::to_string(kMaxPiece) + " bytes, got " +
           quoted(value);
  options.fragmenting->max_piece = static_cast<std::size_t>(*piece);
  return std::nullopt;
}

Problem set_seed(std::string_view value, std::optional<std::uint32_t>& seed) {
  const auto number = parse_integer(value, 0, UINT32_MAX);
  if (!number)
    return "--seed: expected a number from 0 to " + std::to_string(UINT32_MAX) + ", got " + quoted(value);
  seed = static_cast<std::uint32_t>(*number);
  return std::nullopt;
}

Problem apply_option(int id, const char* value, Options& options, std::optional<std::uint32_t>& seed) {
  switch (id) {
    case kBind: return set_bind(value, options);
    case kPort: return set_port(value, options);
    case kRefuse: options.refuse = true; return std::nullopt;
    case kSilentAfter: return set_silent_after(value, options);
    case kFragment: return set_fragment(value, options);
    case kSeed: return set_seed(value, seed);
    case kVerbose: options.verbose = true; return std::nullopt;
    default: return "unknown option";
  }
}

}  // namespace

CommandLine parse_command_line(int argc, char* const argv[]) {
  Options options;
  std::optional<std::uint32_t> seed;
  optind = 1;
  opterr = 0;
  for (;;) {
    const int id = getopt_long(argc, argv, "h", kLongOptions, nullptr);
    if (id == -1) break;
    if (id == 'h') return HelpRequest{};
    if (id == '?' || id == ':') {
      return UsageError{"unknown option or missing value: " + quoted(argv[optind - 1])};
    }
    if (const Problem problem = apply_option(id, optarg, options, seed)) return UsageError{*problem};
  }
  if (optind < argc) return UsageError{"unexpected argument " + quoted(argv[optind])};
  if (options.fragmenting) options.fragmenting->seed = seed ? *seed : std::random_device{}();
  return options;
}

const char* usage_text() {
  return "Usage: camsim [OPTION]...\n"
         "A simulated camera for the box: serves one box connection at a time,\n"
         "logs every packet the box sends, acts on its commands and sends the\n"
         "camera's status pushes.\n"
         "\n"
         "  --bind ADDR        address to listen on (default 192.168.1.2)\n"
         "  --port N           port to listen on (default 5678; 0 picks a free one)\n"
         "  --refuse           refuse the box: send \"illegal\" and no pushes\n"
         "  --silent-after MS  send nothing more MS ms after the box connects\n"
         "                     (0: never send anything)\n"
         "  --fragment[=N]     send the stream in random pieces of 1 to N bytes\n"
         "                     (default 8) with short pauses\n"
         "  --seed N           seed of the random pieces (default: random)\n"
         "  --verbose          also log every push sent\n"
         "  -h, --help         show this help\n";
}

}  // namespace qbx::camsim
