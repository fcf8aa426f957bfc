// What the daemon knows of the camera from its pushes, beyond the HUD record:
// written by the telemetry decoder, read by the camera operations and the
// viewers' camera commands. Every field is one word, read and written whole.
#pragma once

#include <atomic>
#include <cstdint>

namespace qbx {

struct CameraState {
  // While true, the watchdog keeps setting the camera's clock; cleared when
  // a viewer sets the camera time.
  std::atomic<bool> clock_sync_pending{true};
  // Indices into the aperture and shutter tables of the camera's reported
  // values; the settings push writes the reported and the sent index of
  // each alike.
  std::atomic<int> aperture_index{0};
  std::atomic<int> aperture_index_sent{0};
  std::atomic<int> shutter_index{0};
  std::atomic<int> shutter_index_sent{0};
  // The capture mode and its parameters.
  std::atomic<std::uint8_t> shot_mode{0};
  std::atomic<std::uint8_t> shot_submode{0};
  std::atomic<std::uint16_t> shot_param_a{0};
  std::atomic<std::uint16_t> shot_param_b{0};
  // The top of the lens's manual focus scale (lens report bytes 12-13):
  // viewers give a focus in percent of it. 0 until the lens has reported.
  std::atomic<int> focus_range_max{0};
  std::atomic<bool> interval_shooting_active{false};
  // Which focus assistants the camera has on (lens report byte 42, bit 0 for
  // manual focus, bit 1 for autofocus): the camera takes both in one
  // setting, so switching one sends the other back as it was.
  std::atomic<std::uint8_t> focus_assistant_flags{0};
};

}  // namespace qbx
