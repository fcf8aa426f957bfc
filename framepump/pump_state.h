// What framepump's three threads share. main creates it once, fills in the
// camera connection before any thread starts and hands it to every thread.
#pragma once

#include <udt/udt.h>

#include <atomic>
#include <cstdint>

#include "common/shared_records.h"
#include "framepump/options.h"

namespace qbx::framepump {

enum ExitCode : int {
  kExitFailure = 1,
  kExitLongDelta = 2,
  kExitCameraSilent = 10,
};

struct PumpState {
  PumpState(const Options& options_in, HudRecord& hud_record) : options(options_in), hud(hud_record) {}
  PumpState(const PumpState&) = delete;
  PumpState& operator=(const PumpState&) = delete;

  const Options& options;
  // Bytes read: 130 (cam_status_44), 186 (camera disabled), 187 (viewer
  // count), 2680 (recording enabled); the daemon writes them.
  HudRecord& hud;
  // Set before the threads start, never changed after.
  UDTSOCKET camera = UDT::INVALID_SOCK;
  // Stamp of the last read from the camera, 0 until the first one. Written
  // by StreamThread, read by the watchdog.
  std::atomic<std::int32_t> last_rx_ms{0};
  // Set by the watchdog (at start and when the viewer count changes),
  // cleared by StreamThread when it recognises the stream kind. A re-arm
  // that coincides with a clear may be lost until the next change.
  std::atomic<bool> detection_armed{true};
  // The last client accepted by VideoServer and whether it is attached.
  // Written by VideoServer, read by StreamThread.
  std::atomic<UDTSOCKET> video_client{UDT::INVALID_SOCK};
  std::atomic<bool> client_attached{false};
  // Set by the first thread that ends the process. Closing the camera
  // connection makes a read in StreamThread fail, and that failure must not
  // replace the reason the process is ending for.
  std::atomic<bool> ending{false};
};

// Ends the process at once with `code` (as end_process does), after closing
// the camera connection. When another thread is already ending the process,
// waits for it instead.
[[noreturn]] void end_process_closing_camera(PumpState& state, int code);

}  // namespace qbx::framepump
