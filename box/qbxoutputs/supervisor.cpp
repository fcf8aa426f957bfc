#include "box/qbxoutputs/supervisor.h"

#include <poll.h>

#include <algorithm>
#include <utility>

#include "common/log.h"

namespace qbx::outputs {
namespace {

constexpr RunningTool::Pipes kMuxerPipes{.errors = true, .stream = false};
constexpr RunningTool::Pipes kTranscoderPipes{.errors = true, .stream = true};
// While stopping, a look this often at the runs still there.
constexpr int kStopLookMs = 100;

}  // namespace

Supervisor::Supervisor(H264Codecs codecs)
    : codecs_(std::move(codecs)),
      outputs_{OutputProcess(output_name(Output::Rtmp), kMuxerPipes),
               OutputProcess(output_name(Output::UdpMpegts), kMuxerPipes),
               OutputProcess(output_name(Output::TcpMpegts), kMuxerPipes),
               OutputProcess(output_name(Output::Transcoder), kTranscoderPipes)} {}

void Supervisor::run(const ConfigRecord& record, ProcessSignals& signals, ServiceNotifier& service) {
  Clock::time_point next_read = Clock::now();
  for (;;) {
    Clock::time_point now = Clock::now();
    if (now >= next_read) {
      apply(read_output_settings(record));
      service.alive();
      next_read = now + kSettingsPeriod;
    }
    for (OutputProcess& output : outputs_) output.step(now);
    now = Clock::now();
    if (!wait_for_events(signals, poll_timeout_ms(now, next_read))) break;
  }
  stop_all(signals);
}

void Supervisor::apply(const OutputSettings& settings) {
  for (const Output output : kOutputs) {
    OutputPlan plan = plan_output(output, settings, codecs_);
    OutputPlan& current = plans_[static_cast<std::size_t>(output)];
    if (plan == current) continue;
    if (!plan.refusal.empty() && plan.refusal != current.refusal) {
      log_line("%s: not started: %s\n", output_name(output), plan.refusal.c_str());
    }
    process(output).want(plan.pipeline);
    current = std::move(plan);
  }
}

int Supervisor::poll_timeout_ms(Clock::time_point now, Clock::time_point next_read) const {
  Clock::time_point wake = next_read;
  for (const OutputProcess& output : outputs_) {
    if (const std::optional<Clock::time_point> due = output.next_step()) wake = std::min(wake, *due);
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1000));
}

bool Supervisor::wait_for_events(ProcessSignals& signals, int timeout_ms) {
  // The signals, each run's standard error and the transcoder's stream.
  std::array<pollfd, 2 + kOutputCount> fds{};
  std::size_t count = 0;
  fds[count++] = {signals.fd(), POLLIN, 0};
  for (const OutputProcess& output : outputs_) {
    if (output.errors_fd() >= 0) fds[count++] = {output.errors_fd(), POLLIN, 0};
  }
  OutputProcess& transcoder = process(Output::Transcoder);
  if (transcoder.stream_fd() >= 0) fds[count++] = {transcoder.stream_fd(), POLLIN, 0};
  if (poll(fds.data(), count, timeout_ms) <= 0) return true;
  for (OutputProcess& output : outputs_) {
    if (output.errors_fd() >= 0) output.relay_errors();
  }
  if (transcoder.stream_fd() >= 0 && !relay_.relay(transcoder.stream_fd())) transcoder.close_stream();
  return !signals.take_stop_request();
}

void Supervisor::stop_all(ProcessSignals& signals) {
  for (OutputProcess& output : outputs_) output.want(std::nullopt);
  for (;;) {
    const Clock::time_point now = Clock::now();
    bool any_running = false;
    for (OutputProcess& output : outputs_) {
      output.step(now);
      any_running = any_running || output.running();
    }
    if (!any_running) return;
    wait_for_events(signals, kStopLookMs);
  }
}

}  // namespace qbx::outputs
