// The control loop: while the data link is up it makes a pass every 10 ms,
// streaming the gimbal speed, stepping the digital zoom and re-sending the
// camera's focus point once the gimbal has settled after a move.
#pragma once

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

  ControlLoop(CameraLink& link, Records& records, MotionState& motion, Gimbal& gimbal,
              CameraOperations& operations, const Clock& clock)
      : link_(link),
        records_(records),
        motion_(motion),
        gimbal_(gimbal),
        operations_(operations),
        clock_(clock) {}
  ControlLoop(const ControlLoop&) = delete;
  ControlLoop& operator=(const ControlLoop&) = delete;

  void start_control_loop();
  // One pass; returns how long to pause before the next.
  std::chrono::milliseconds run_pass();

 private:
  void step_digital_zoom();
  void refocus_after_gimbal_move();

  CameraLink& link_;
  Records& records_;
  MotionState& motion_;
  Gimbal& gimbal_;
  CameraOperations& operations_;
  const Clock& clock_;
  int pass_counter_ = 0;  // passes made while the data link is up
};

}  // namespace qbx
