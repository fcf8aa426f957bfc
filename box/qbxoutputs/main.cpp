// qbxoutputs: the box's streaming outputs (RTMP, UDP and TCP MPEG-TS) and
// its transcoder, each a gst-launch-1.0 that it starts, keeps going and
// stops as the settings in "/config_mem" say. It takes no arguments.
#include <poll.h>

#include <cstdio>
#include <cstring>

#include "box/qbxoutputs/h264_codecs.h"
#include "box/qbxoutputs/process_signals.h"
#include "box/qbxoutputs/supervisor.h"
#include "common/log.h"
#include "common/service_notify.h"
#include "common/shared_records.h"

namespace qbx::outputs {
namespace {

constexpr int kRecordRetryMs = 1000;
constexpr int kUsageError = 2;
constexpr const char* kUsage =
    "usage: qbxoutputs\n"
    "Runs the box's RTMP, UDP MPEG-TS and TCP MPEG-TS outputs and its transcoder as\n"
    "gst-launch-1.0 pipelines, as the settings that quillerbandix publishes in\n"
    "/config_mem ask, until SIGINT or SIGTERM.\n";

int answer_command_line(const char* argument) {
  if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::fprintf(stderr, "qbxoutputs: unexpected argument '%s'\n%s", argument, kUsage);
  return kUsageError;
}

void log_codecs(const H264Codecs& codecs) {
  if (codecs.hardware_encoder) {
    log_line("transcoder: H.264 encoder %s, decoder %s (found in GStreamer's registry)\n",
             codecs.encoder.c_str(), codecs.decoder.c_str());
  } else {
    log_line("transcoder: H.264 encoder %s, decoder %s (GStreamer's registry has no %s here)\n",
             codecs.encoder.c_str(), codecs.decoder.c_str(), kHardwareEncoder);
  }
}

// The daemon makes the record at its start: until then, a look every second.
const ConfigRecord* wait_for_record(ProcessSignals& signals, ServiceNotifier& service) {
  bool told = false;
  for (;;) {
    if (const ConfigRecord* record = attach_config_record()) return record;
    if (!told) log_line("waiting for quillerbandix to make %s\n", kConfigRecordName);
    told = true;
    service.alive();
    pollfd signal_event{signals.fd(), POLLIN, 0};
    poll(&signal_event, 1, kRecordRetryMs);
    if (signals.take_stop_request()) return nullptr;
  }
}

}  // namespace
}  // namespace qbx::outputs

int main(int argc, char** argv) {
  using namespace qbx::outputs;
  if (argc > 1) return answer_command_line(argv[1]);
  ProcessSignals signals;
  if (!signals.ready()) {
    qbx::log_line("qbxoutputs: cannot take its signals\n");
    return 1;
  }
  qbx::ServiceNotifier service;
  const H264Codecs codecs = find_h264_codecs();
  log_codecs(codecs);
  const qbx::ConfigRecord* record = wait_for_record(signals, service);
  if (record == nullptr) return 0;
  service.ready();
  Supervisor(codecs).run(*record, signals, service);
  return 0;
}
