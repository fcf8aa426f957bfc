// Gimbal motion and zoom state, shared by the gimbal commands, the camera
// operations and the control loop. Every field is one word, read and written
// whole; there is no lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace qbx {

struct MotionState {
  // A speed other than 0 goes to the gimbal again and again until it is
  // stopped: the control loop repeats the speed packet while this is false.
  std::atomic<bool> speed_stream_paused{true};
  std::atomic<int> pan_speed{0};
  std::atomic<int> tilt_speed{0};
  // The last speeds a viewer gave, and the RC speeds that the gimbal adds to
  // a viewer's.
  std::atomic<int> viewer_pan_speed{0};
  std::atomic<int> viewer_tilt_speed{0};
  std::atomic<int> rc_pan_speed{0};
  std::atomic<int> rc_tilt_speed{0};
  // When the gimbal was last told to move or stop; the control loop refocuses
  // once that is a while ago, and sets it back to 0.
  std::atomic<std::int32_t> last_gimbal_command_ms{0};

  // Zoom: the last digital zoom position accepted (0..100), the zoom speed
  // viewers set, and the last optical zoom direction.
  std::atomic<int> digital_zoom_level{0};
  std::atomic<int> digital_zoom_speed{0};
  std::atomic<int> optical_zoom_direction{0};

  // The focus point that the RC and joystick inputs last noted. Forgotten
  // (0, 0) when the data link comes up, so that the next point they note
  // goes to the new camera.
  std::atomic<double> noted_focus_x{0.0};
  std::atomic<double> noted_focus_y{0.0};
};

}  // namespace qbx
