// audiocap's command line.
#pragma once

#include <string>

namespace qbx::audiocap {

struct CaptureOptions {
  std::string device = "default";  // the ALSA capture device
  bool test_tone = false;          // a live test tone instead of the card
};

enum class CommandLine { Run, Help, UsageError };

struct ParsedCommandLine {
  CommandLine outcome = CommandLine::Run;
  CaptureOptions options;
  std::string problem;  // what is wrong, for a usage error
};

ParsedCommandLine parse_command_line(int argc, const char* const argv[]);
const char* usage_text();

}  // namespace qbx::audiocap
