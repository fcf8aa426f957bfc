#include "packetpump/keepalive.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include "common/clock.h"
#include "common/log.h"
#include "common/pump_start.h"
#include "common/pump_state.h"
#include "packetpump/camera_connection.h"

namespace qbx::packetpump {
namespace {

constexpr std::uint8_t kKeepAliveByte = 0xFF;
constexpr std::int32_t kSilenceLimitMs = 1000;
constexpr auto kPeriod = std::chrono::seconds(1);

}  // namespace

void run_keepalive(const PumpState& state, ServiceNotifier& service) {
  while (!camera_disabled(state.hud)) {
    send_to_camera(state.camera.get(), &kKeepAliveByte, 1);
    if (camera_silent_longer_than(state, now_ms(), kSilenceLimitMs))
      end_process_closing_camera(state, kExitCameraSilent);
    service.alive();
    std::this_thread::sleep_for(kPeriod);
  }
  out_line("camera disabled\n");
  end_process_closing_camera(state, kExitFailure);
}

}  // namespace qbx::packetpump
