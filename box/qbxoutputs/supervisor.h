// The owner of the box's streaming outputs and transcoder: it reads their
// settings from "/config_mem" a few times a second, gives each output the
// pipeline its settings ask for (saying once why, when a setting cannot be
// used), keeps each one's gst-launch-1.0 going, relays the transcoder's
// stream to the daemon, and stops them all when it is asked to stop.
#pragma once

#include <array>
#include <chrono>
#include <optional>

#include "box/qbxoutputs/h264_codecs.h"
#include "box/qbxoutputs/output_plans.h"
#include "box/qbxoutputs/output_process.h"
#include "box/qbxoutputs/process_signals.h"
#include "box/qbxoutputs/transcode_relay.h"
#include "common/service_notify.h"
#include "common/shared_records.h"

namespace qbx::outputs {

class Supervisor {
 public:
  using Clock = OutputProcess::Clock;
  // The daemon publishes a change on its next status pass, within 3 s; a
  // short period here keeps the rest of the way short.
  static constexpr auto kSettingsPeriod = std::chrono::milliseconds(250);

  explicit Supervisor(H264Codecs codecs);
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // Until SIGINT or SIGTERM; every run has ended when it returns.
  void run(const ConfigRecord& record, ProcessSignals& signals, ServiceNotifier& service);

 private:
  OutputProcess& process(Output output) { return outputs_[static_cast<std::size_t>(output)]; }
  void apply(const OutputSettings& settings);
  int poll_timeout_ms(Clock::time_point now, Clock::time_point next_read) const;
  // Waits up to `timeout_ms` for a signal or a run's output and takes what
  // came; false when a stop was asked.
  bool wait_for_events(ProcessSignals& signals, int timeout_ms);
  void stop_all(ProcessSignals& signals);

  const H264Codecs codecs_;
  std::array<OutputProcess, kOutputCount> outputs_;
  std::array<OutputPlan, kOutputCount> plans_;
  TranscodeRelay relay_;
};

}  // namespace qbx::outputs
