#include "tools/relaysim/options.h"

#include <getopt.h>

#include <optional>
#include <string_view>

#include "tools/common/option_values.h"

namespace qbx::relaysim {
namespace {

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

Problem set_viewer_timeout(std::string_view value, Options& options) {
  std::optional<std::int64_t> milliseconds;
  Problem problem = tools::set_milliseconds("--viewer-timeout", value, kMinViewerTimeoutMs,
                                            kMaxViewerTimeoutMs, milliseconds);
  if (milliseconds) options.viewer_timeout_ms = static_cast<std::int32_t>(*milliseconds);
  return problem;
}

Problem apply_option(int id, std::string_view value, Options& options) {
  switch (id) {
    case kListen:
      return tools::set_ipv4_endpoint("--listen", value, 0, options.listen_address, options.listen_port);
    case kId: return tools::set_number("--id", value, 1, UINT32_MAX, options.session_id);
    case kViewerTimeout: return set_viewer_timeout(value, options);
    case kMaxViewers: return tools::set_number("--max-viewers", value, 1, kMostViewers, options.max_viewers);
    default: return "unknown option";
  }
}

}  // namespace

CommandLine parse_command_line(int argc, char* const argv[]) {
  return tools::read_command_line<Options>(argc, argv, "h", kLongOptions, apply_option);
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
