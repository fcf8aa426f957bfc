#include "box/audiocap/capture_options.h"

#include <string_view>

namespace qbx::audiocap {
namespace {

// ALSA device names are short; a longer text is a mistake, not a device.
constexpr std::size_t kLongestDevice = 255;

std::string quoted(std::string_view text) {
  return "'" + std::string(text) + "'";
}

ParsedCommandLine usage_error(std::string problem) {
  ParsedCommandLine parsed;
  parsed.outcome = CommandLine::UsageError;
  parsed.problem = std::move(problem);
  return parsed;
}

}  // namespace

ParsedCommandLine parse_command_line(int argc, const char* const argv[]) {
  constexpr std::string_view kDeviceOption = "--device";
  ParsedCommandLine parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--help" || word == "-h") {
      parsed.outcome = CommandLine::Help;
      return parsed;
    }
    if (word == "--test-tone") {
      parsed.options.test_tone = true;
      continue;
    }
    std::string_view device;
    if (word == kDeviceOption) {
      if (i + 1 == argc) return usage_error("option " + quoted(word) + " needs a value");
      device = argv[++i];
    } else if (word.starts_with("--device=")) {
      device = word.substr(kDeviceOption.size() + 1);
    } else {
      return usage_error((word.starts_with("-") ? "unknown option " : "unexpected argument ") + quoted(word));
    }
    if (device.empty() || device.size() > kLongestDevice)
      return usage_error("no ALSA device name: " + quoted(device.substr(0, 40)));
    parsed.options.device = device;
  }
  return parsed;
}

const char* usage_text() {
  return "usage: audiocap [--device NAME] [--test-tone]\n"
         "  Captures the sound card while audio_enabled is set in /config_mem and sends it\n"
         "  as AAC in ADTS frames to the daemon's audio input, 127.0.0.1:4001.\n"
         "  --device NAME  the ALSA capture device (default: default), e.g. hw:1\n"
         "  --test-tone    a 440 Hz test tone instead of the sound card\n";
}

}  // namespace qbx::audiocap
