// framepump's state, shared by its watchdog (the main thread), StreamThread
// and VideoServer without a lock, so that nothing on the stream's path ever
// waits for another thread. main connects the camera before it starts the
// others, so `camera` never changes under them.
#pragma once

#include <udt/udt.h>

#include <atomic>

#include "common/pump_state.h"
#include "framepump/options.h"

namespace qbx::framepump {

enum ExitCode : int {
  kExitLongDelta = 2,  // more than kLongestGapMs between two reads
};

struct PumpState : PumpStateBase {
  PumpState(const Options& options_in, HudRecord& hud_record)
      : PumpStateBase(hud_record), options(options_in) {}

  const Options& options;
  UDTSOCKET camera = UDT::INVALID_SOCK;
  // The watchdog arms it again whenever the viewer count changes, so that a
  // viewer who joins gets KeyframePrefix too; StreamThread disarms it once
  // it knows the stream's kind. A re-arm that meets a disarm is lost until
  // the count changes again, which costs less than a lock on every chunk.
  std::atomic<bool> detection_armed{true};
  // VideoServer's newest client, which replaces any earlier one for
  // StreamThread.
  std::atomic<UDTSOCKET> video_client{UDT::INVALID_SOCK};
  std::atomic<bool> client_attached{false};
  // Taken by the first thread that ends the process: closing the camera
  // fails StreamThread's read, which must not end it with another code.
  std::atomic<bool> ending{false};
};

// Closes the camera connection and ends the process with `code`, as
// end_process does. A thread that comes second waits for the first.
[[noreturn]] void end_process_closing_camera(PumpState& state, int code);

}  // namespace qbx::framepump
