// The command line of camsim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/camsim/camera_kind.h"
#include "tools/camsim/stream_writer.h"
#include "tools/camsim/video_options.h"
#include "tools/common/command_line.h"

namespace qbx::camsim {

inline constexpr int kExitDone = 0;
inline constexpr int kExitCannotListen = 1;
// A bad command line exits with tools::kExitUsage (2).

struct Options {
  std::string bind_address = "192.168.1.2";
  std::uint16_t port = 5678;  // 0: any free port, printed when listening
  bool refuse = false;
  std::optional<std::int64_t> silent_after_ms;
  std::optional<Fragmenting> fragmenting;
  bool verbose = false;
  // dm368 by default: the encoder writes its SPS header byte into the clip.
  CameraKind kind = CameraKind::kDm368;
  VideoOptions video;
  // The card as a folder tree (card_folder.h); --ftp without --media uses
  // kDefaultMediaDir in the working directory.
  std::optional<std::string> media_dir;
  bool ftp = false;
  std::string ftp_address = "192.168.1.3";
};

inline constexpr const char* kDefaultMediaDir = "camsim-card";

using tools::HelpRequest;
using tools::UsageError;
using CommandLine = tools::CommandLine<Options>;

CommandLine parse_command_line(int argc, char* const argv[]);
const char* usage_text();

}  // namespace qbx::camsim
