// What packetpump's threads share. main creates it once, fills the three
// descriptors before any thread starts and hands it to every thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/shared_records.h"
#include "common/unique_fd.h"

namespace qbx::packetpump {

enum ExitCode : int {
  kExitFailure = 1,
  kExitIllegalConnection = 5,
  kExitCameraSilent = 10,
};

struct PumpState {
  explicit PumpState(HudRecord& hud_record) : hud(hud_record) {}
  PumpState(const PumpState&) = delete;
  PumpState& operator=(const PumpState&) = delete;

  HudRecord& hud;
  // Written by the keep-alive loop, DaemonReader and TapListener, read by
  // CameraReader. Every writer sends a unit in one call, so units never
  // mix inside each other.
  UniqueFd camera;
  UniqueFd daemon;
  // The tap port, listening; TapListener accepts on it.
  UniqueFd tap_listener;
  // Stamp of the last read that brought camera bytes, 0 until the first one.
  // CameraReader writes it, the keep-alive loop reads it.
  alignas(4) std::int32_t last_rx_ms = 0;
  // The tap client's connection, -1 while none is connected. TapListener
  // publishes it (release) once accepted, CameraReader takes it (acquire)
  // for each copy.
  std::atomic<int> tap_client{-1};
};

// Ends the process at once with `code` (as end_process does), after shutting
// the camera connection down.
[[noreturn]] void end_process_closing_camera(const PumpState& state, int code);

}  // namespace qbx::packetpump
