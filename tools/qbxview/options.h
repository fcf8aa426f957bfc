// The command line of qbxview.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/command_line.h"
#include "tools/qbxview/box_commands.h"
#include "tools/qbxview/output_lines.h"

namespace qbx::qbxview {

inline constexpr std::uint16_t kDefaultBoxPort = 4242;
// The box keeps at most this many characters of a JSON command.
inline constexpr std::size_t kMaxJsonCommand = 511;

// A relay server that passes the tool's frames to the box and the box's back.
struct RelayAddress {
  std::string host;
  std::uint16_t port = 0;
};

struct Options {
  std::string host = "127.0.0.1";
  std::uint16_t port = kDefaultBoxPort;
  std::optional<RelayAddress> relay;  // instead of the box's host and port
  bool only_data = false;
  bool register_viewer = true;
  OutputFormat format = OutputFormat::Text;
  std::vector<BoxCommand> commands;  // in command-line order
  std::string video_path;            // empty: video is only counted
  std::string audio_path;
  std::optional<std::int64_t> count;
  std::optional<std::chrono::milliseconds> duration;
  bool stats = false;  // a rate line every second
};

using tools::HelpRequest;
using tools::UsageError;
using CommandLine = tools::CommandLine<Options>;

CommandLine parse_command_line(int argc, char* const argv[]);
const char* usage_text();

}  // namespace qbx::qbxview
