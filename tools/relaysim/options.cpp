#include "tools/relaysim/options.h"

#include <getopt.h>

#include <optional>
#include <string_view>

#include "tools/common/option_values.h"

namespace qbx::relaysim {
namespace {

using tools::parse_integer;
using tools::quoted;

enum OptionId {
  kListen = 256,
  kId,
  kViewerTimeout,
  kMaxViewers,
};

constexpr option kLongOptions[] = {
    {"listen", required_argument, nullptr, kListen},
    {"id", required_argument, nullptr, kId},
    {"viewer-timeout", required_argument, nullptr, kViewerTimeout},
    {"max-viewers", required_argument, nullptr, kMaxViewers},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

constexpr std::int64_t kMinViewerTimeoutMs = 100;
constexpr std::int64_t kMaxViewerTimeoutMs = 3600 * 1000;
constexpr std::int64_t kMostViewers = 1024;

using Problem = tools::OptionProblem;

Problem set_session_id(std::string_view value, Options& options) {
  const auto id = parse_integer(value, 1, UINT32_MAX);
  if (!id)
    return "--id: expected a number from 1 to " + std::to_string(UINT32_MAX) + ", got " + quoted(value);
  options.session_id = static_cast<std::uint32_t>(*id);
  return std::nullopt;
}

Problem set_viewer_timeout(std::string_view value, Options& options) {
  std::optional<std::int64_t> milliseconds;
  Problem problem = tools::set_milliseconds("--viewer-timeout", value, kMinViewerTimeoutMs,
                                            kMaxViewerTimeoutMs, milliseconds);
  if (milliseconds) options.viewer_timeout_ms = static_cast<std::int32_t>(*milliseconds);
  return problem;
}

Problem set_max_viewers(std::string_view value, Options& options) {
  const auto count = parse_integer(value, 1, kMostViewers);
  if (!count) {
    return "--max-viewers: expected a number from 1 to " + std::to_string(kMostViewers) + ", got " +
           quoted(value);
  }
  options.max_viewers = static_cast<std::size_t>(*count);
  return std::nullopt;
}

Problem apply_option(int id, std::string_view value, Options& options) {
  switch (id) {
    case kListen:
      return tools::set_ipv4_endpoint("--listen", value, 0, options.listen_address, options.listen_port);
    case kId: return set_session_id(value, options);
    case kViewerTimeout: return set_viewer_timeout(value, options);
    case kMaxViewers: return set_max_viewers(value, options);
    default: return "unknown option";
  }
}

std::string unknown_option_problem(int argc, char* const argv[]) {
  // getopt has moved optind past the option it could not take.
  const int at = optind - 1;
  return "unknown option " + quoted(at > 0 && at < argc ? argv[at] : "?");
}

}  // namespace

CommandLine parse_command_line(int argc, char* const argv[]) {
  Options options;
  optind = 0;  // 0, not 1: glibc's getopt then starts afresh on every call
  opterr = 0;
  for (int id = 0; (id = getopt_long(argc, argv, ":h", kLongOptions, nullptr)) != -1;) {
    if (id == 'h') return HelpRequest{};
    if (id == ':') return UsageError{"option " + quoted(argv[optind - 1]) + " needs a value"};
    if (id == '?') return UsageError{unknown_option_problem(argc, argv)};
    if (Problem problem = apply_option(id, optarg != nullptr ? optarg : "", options)) {
      return UsageError{*problem};
    }
  }
  if (optind < argc) return UsageError{"unexpected argument " + quoted(argv[optind])};
  return options;
}

const char* usage_text() {
  return "Usage: relaysim [options]\n"
         "A relay server for a Quillerbandix box and the viewers that cannot reach it:\n"
         "it answers the box's auth with a session id, forwards the box's frames to\n"
         "every remote viewer and the viewers' frames to the box, and prints one line\n"
         "per event.\n"
         "\n"
         "  --listen ADDR:PORT    UDP address to listen on (default 0.0.0.0:4243;\n"
         "                        port 0: any free port, printed when listening)\n"
         "  --id N                session id granted to the box, 1-4294967295 (default 17)\n"
         "  --viewer-timeout MS   forget a viewer silent this long, 100-3600000 (default 10000)\n"
         "  --max-viewers N       remote viewers kept at most, 1-1024 (default 64);\n"
         "                        frames of further viewers are dropped\n"
         "  --help                show this help\n"
         "\n"
         "Any auth is granted. SIGINT or SIGTERM ends it with a summary line.\n"
         "Exit status: 0 done, 1 cannot listen, 2 bad command line.\n";
}

}  // namespace qbx::relaysim
