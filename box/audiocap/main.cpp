// audiocap: the box's sound card as AAC for the daemon. While audio_enabled
// is set in /config_mem it captures the ALSA device (or, for tests, a test
// tone), encodes it to AAC at audio_bitrate and sends it to the daemon's
// audio input, 127.0.0.1:4001, one ADTS frame a datagram. The daemon ends it
// after a bitrate change (scripts/sound-route restart), and systemd starts it
// again on the new one.
#include <gst/gst.h>

#include <cstdio>

#include "box/audiocap/capture_loop.h"
#include "box/audiocap/capture_options.h"
#include "box/audiocap/capture_pipeline.h"
#include "box/audiocap/stop_signals.h"
#include "common/log.h"
#include "common/service_notify.h"

namespace {

constexpr int kExitMissingElement = 1;
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
  using namespace qbx::audiocap;
  const ParsedCommandLine command_line = parse_command_line(argc, argv);
  if (command_line.outcome == CommandLine::Help) {
    std::fputs(usage_text(), stdout);
    return 0;
  }
  if (command_line.outcome == CommandLine::UsageError) {
    std::fprintf(stderr, "audiocap: %s\n%s", command_line.problem.c_str(), usage_text());
    return kExitUsage;
  }

  StopSignals stop;
  gst_init(nullptr, nullptr);
  if (const auto missing = missing_element(command_line.options)) {
    qbx::log_line("GStreamer lacks %s: nothing to capture with\n", missing->c_str());
    return kExitMissingElement;
  }
  qbx::ServiceNotifier service;
  CaptureLoop(command_line.options, stop, service).run();
  gst_deinit();
  return 0;
}
