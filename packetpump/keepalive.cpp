#include "packetpump/keepalive.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "common/clock.h"
#include "common/log.h"
#include "common/pump_start.h"
#include "common/relaxed.h"
#include "packetpump/camera_connection.h"

namespace qbx::packetpump {
namespace {

constexpr std::uint8_t kKeepAliveByte = 0xFF;
constexpr std::int32_t kSilenceLimitMs = 1000;
constexpr auto kPeriod = std::chrono::seconds(1);

// The watchdog is armed only once the camera has sent something: before
// that, the camera is waited for indefinitely.
bool camera_fell_silent(const PumpState& state) {
  const std::int32_t last_rx = load_relaxed(state.last_rx_ms);
  return last_rx != 0 && elapsed_ms(now_ms(), last_rx) > kSilenceLimitMs;
}

}  // namespace

void run_keepalive(const PumpState& state, ServiceNotifier& service) {
  while (!camera_disabled(state.hud)) {
    send_to_camera(state.camera.get(), &kKeepAliveByte, 1);
    if (camera_fell_silent(state)) end_process_closing_camera(state, kExitCameraSilent);
    service.alive();
    std::this_thread::sleep_for(kPeriod);
  }
  out_line("camera disabled\n");
  end_process_closing_camera(state, kExitFailure);
}

}  // namespace qbx::packetpump
