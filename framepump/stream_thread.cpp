#include "framepump/stream_thread.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/log.h"
#include "common/relaxed.h"
#include "framepump/stream_kind.h"

namespace qbx::framepump {
namespace {

// Writes all of it unless the output fails; the result does not matter.
void write_to_stdout(const std::uint8_t* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

}  // namespace

StreamThread::StreamThread(PumpState& state, const LoopbackOutputs& outputs, const Clock& clock)
    : state_(state),
      outputs_(outputs),
      timing_(clock, state.last_rx_ms),
      buffer_(kKeyframePrefixSize + kLargestRead) {}

void StreamThread::run() {
  char* read_area = reinterpret_cast<char*>(buffer_.data() + kKeyframePrefixSize);
  for (;;) {
    const int received = UDT::recv(state_.camera, read_area, static_cast<int>(kLargestRead), 0);
    if (received <= 0) {
      log_line("error reading stream (recv_len = %d)\n", received);
      end_process_closing_camera(state_, kExitFailure);
    }
    take(static_cast<std::size_t>(received));
  }
}

void StreamThread::take(std::size_t length) {
  check_timing(length);
  std::uint8_t* chunk = buffer_.data() + kKeyframePrefixSize;
  if (state_.client_attached.load()) send_to_client(chunk, length);
  if (!outputs_.send_local_copy(chunk, length, state_.hud)) end_process_closing_camera(state_, kExitFailure);
  chunk = check_stream_kind(chunk, length);
  send_to_daemon(chunk, length);
}

void StreamThread::send_to_client(const std::uint8_t* chunk, std::size_t length) {
  const UDTSOCKET client = state_.video_client.load();
  const std::span<const std::uint8_t> outgoing = client_feed_.next(client, {chunk, length});
  if (outgoing.empty()) return;
  const int taken =
      UDT::send(client, reinterpret_cast<const char*>(outgoing.data()), static_cast<int>(outgoing.size()), 0);
  client_feed_.sent(outgoing.size(), taken);
}

void StreamThread::check_timing(std::size_t length) {
  const bool verbose = state_.options.verbose;
  const auto delta = timing_.note_read();
  if (!delta) {
    if (verbose) log_line("received %zu bytes\n", length);
    return;
  }
  if (verbose) log_line("received %zu bytes (delta %d)\n", length, *delta);
  if (is_long_delta(*delta)) {
    if (verbose) log_line("long delta, exiting\n");
    end_process_closing_camera(state_, kExitLongDelta);
  }
}

std::uint8_t* StreamThread::check_stream_kind(std::uint8_t* chunk, std::size_t& length) {
  if (!stream_check_applies(load_relaxed(state_.hud.cam_status_44), state_.detection_armed.load(), length)) {
    return chunk;
  }
  switch (first_start_code_kind(chunk, length)) {
    case StreamKind::kDm368:
      log_line("found DM368 video stream\n");
      state_.detection_armed.store(false);
      chunk -= kKeyframePrefixSize;
      std::copy(kKeyframePrefix.begin(), kKeyframePrefix.end(), chunk);
      length += kKeyframePrefixSize;
      return chunk;
    case StreamKind::kAmbarella:
      log_line("found Ambarella video stream\n");
      state_.detection_armed.store(false);
      return chunk;
    case StreamKind::kUndecided: return chunk;
  }
  return chunk;
}

void StreamThread::send_to_daemon(const std::uint8_t* chunk, std::size_t length) {
  if (state_.options.to_stdout) {
    write_to_stdout(chunk, length);
    return;
  }
  const auto max_datagram = static_cast<std::size_t>(state_.options.max_datagram);
  if (!outputs_.send_to_daemon(chunk, length, max_datagram)) end_process_closing_camera(state_, kExitFailure);
}

}  // namespace qbx::framepump
