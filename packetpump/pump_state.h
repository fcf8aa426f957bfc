// packetpump's state, shared by its threads. main fills in the three
// sockets before it starts any thread, so they never change under them.
#pragma once

#include <atomic>

#include "common/pump_state.h"
#include "common/unique_fd.h"

namespace qbx::packetpump {

enum ExitCode : int {
  kExitIllegalConnection = 5,  // the camera's stream says "illegal"
};

struct PumpState : PumpStateBase {
  explicit PumpState(HudRecord& hud_record) : PumpStateBase(hud_record) {}

  // The keep-alive loop, DaemonReader and TapListener all write to the
  // camera; each sends a unit in one call, so units never interleave.
  UniqueFd camera;
  UniqueFd daemon;
  UniqueFd tap_listener;
  // -1 while no tap client is connected. TapListener publishes a client
  // (release) once it is accepted, CameraReader takes it (acquire) for each
  // copy.
  std::atomic<int> tap_client{-1};
};

// Shuts the camera connection down and ends the process with `code`, as
// end_process does.
[[noreturn]] void end_process_closing_camera(const PumpState& state, int code);

}  // namespace qbx::packetpump
