#include "packetpump/camera_reader.h"

#include <sys/socket.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "common/clock.h"
#include "common/log.h"
#include "packetpump/daemon_link.h"
#include "packetpump/tap_listener.h"

namespace qbx::packetpump {
namespace {

constexpr std::size_t kChunkSize = 200;  // small reads keep the latency of small packets low
constexpr auto kPauseAfterEmptyRead = std::chrono::milliseconds(100);

// The camera sends this text when it refuses the box.
bool refused(const std::uint8_t* chunk, std::size_t n) {
  const std::string_view text(reinterpret_cast<const char*>(chunk), n);
  return text.find("illegal") != std::string_view::npos;
}

}  // namespace

void CameraReader::run() {
  std::uint8_t chunk[kChunkSize];
  for (;;) {
    const ssize_t n = recv(state_.camera.get(), chunk, sizeof chunk, 0);
    if (n < 1) {
      std::this_thread::sleep_for(kPauseAfterEmptyRead);
      continue;
    }
    take(chunk, static_cast<std::size_t>(n));
  }
}

void CameraReader::take(const std::uint8_t* chunk, std::size_t n) {
  if (refused(chunk, n)) {
    out_line("found illegal connection\n");
    end_process_closing_camera(state_, kExitIllegalConnection);
  }
  state_.last_rx_ms.store(now_ms(), std::memory_order_relaxed);
  bool forwarded = true;
  assembler_.add(chunk, n, [&](const std::uint8_t* packet, std::size_t length) {
    forwarded = forward(packet, length);
    return forwarded;
  });
  if (!forwarded) end_process_closing_camera(state_, kExitFailure);
  copy_to_tap(state_, chunk, n);
}

bool CameraReader::forward(const std::uint8_t* packet, std::size_t length) {
  if (!data_active_) out_line("data active\n");
  data_active_ = true;
  return send_to_daemon(state_.daemon.get(), packet, length);
}

}  // namespace qbx::packetpump
