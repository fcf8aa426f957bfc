// The control input loop: every 10 ms it turns the RC receiver's and the
// joystick's readings into camera and gimbal actions, and while the data
// link is up it streams the gimbal speed, steps the digital zoom and
// re-sends the focus point after the gimbal has moved.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "common/clock.h"
#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/gimbal.h"
#include "daemon/camera/motion_state.h"
#include "daemon/state/records.h"

namespace qbx {

class ControlLoop {
 public:
  static constexpr auto kPassPause = std::chrono::milliseconds(10);
  static constexpr auto kLinkDownPause = std::chrono::milliseconds(100);
  static constexpr int kSpeedEveryPasses = 5;
  static constexpr int kZoomEveryPasses = 3;
  static constexpr std::int32_t kFocusSettleMs = 200;

  ControlLoop(CameraLink& link, Records& records, MotionState& motion, Gimbal& gimbal, CameraOperations& operations,
              const Clock& clock)
      : link_(link), records_(records), motion_(motion), gimbal_(gimbal), operations_(operations), clock_(clock) {}
  ControlLoop(const ControlLoop&) = delete;
  ControlLoop& operator=(const ControlLoop&) = delete;

  void start_control_loop();
  // One pass; returns how long to pause before the next.
  std::chrono::milliseconds run_pass();

  // now_ms when the focus point last changed; 0 = no change pending.
  void note_focus_change() { focus_change_ms_.store(clock_.now_ms(), std::memory_order_relaxed); }

 private:
  void step_digital_zoom();
  void send_changed_focus_point();
  void refocus_after_gimbal_move();

  CameraLink& link_;
  Records& records_;
  MotionState& motion_;
  Gimbal& gimbal_;
  CameraOperations& operations_;
  const Clock& clock_;
  std::atomic<std::int32_t> focus_change_ms_{0};
  int pass_counter_ = 0;  // passes made while the data link is up
};

}  // namespace qbx
