#include "box/livecastd/command_line.h"

#include <cstdio>
#include <string_view>

namespace qbx::livecastd {
namespace {

constexpr const char* kUsage =
    "usage: livecastd\n"
    "Serves the camera's live H.264, which the daemon sends to UDP\n"
    "127.0.0.1:3005, at rtsp://<box>:8554/live to several clients at once,\n"
    "over RTSP/TCP (interleaved) and RTSP/UDP, while rtsp_enabled is on in\n"
    "/config_mem; it looks at the setting once a second.\n"
    "  -h, --help  this text\n";

}  // namespace

CommandLine read_command_line(int argc, char* const argv[]) {
  if (argc <= 1) return Run{};
  const std::string_view word = argv[1];
  if (argc == 2 && (word == "-h" || word == "--help")) return HelpRequest{};
  if (word == "-h" || word == "--help")
    return UsageError{"unexpected argument '" + std::string(argv[2]) + "'"};
  if (word.starts_with('-')) return UsageError{"unknown option '" + std::string(word) + "'"};
  return UsageError{"unexpected argument '" + std::string(word) + "'"};
}

int answer_without_running(const CommandLine& line) {
  if (std::holds_alternative<HelpRequest>(line)) {
    std::fputs(kUsage, stdout);
    return kExitHelp;
  }
  const std::string problem = "livecastd: " + std::get<UsageError>(line).problem + "\n";
  std::fputs(problem.c_str(), stderr);
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

}  // namespace qbx::livecastd
