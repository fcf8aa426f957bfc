// The control loop's thread. Each pass reads the RC receiver and the
// joystick and keeps going what needs repeating: the gimbal's speed, the
// digital zoom's steps, a focus point once it has settled. With the data
// link down it passes ten times less often, since nothing reaches the
// camera then.
#pragma once

#include <chrono>
#include <cstdint>

#include "common/clock.h"
#include "common/command_pause.h"
#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/camera_state.h"
#include "daemon/camera/gimbal.h"
#include "daemon/camera/motion_state.h"
#include "daemon/config/config_writer.h"
#include "daemon/inputs/input_actions.h"
#include "daemon/inputs/joystick_input.h"
#include "daemon/inputs/rc_input.h"
#include "daemon/state/records.h"

namespace qbx {

class ControlLoop {
 public:
  static constexpr auto kPassPause = std::chrono::milliseconds(10);
  static constexpr auto kLinkDownPause = std::chrono::milliseconds(100);
  static constexpr int kSpeedEveryPasses = 5;
  static constexpr int kZoomEveryPasses = 3;

  // `pause` is how the RC record and shot functions wait for a change of
  // the camera mode.
  ControlLoop(CameraLink& link, Records& records, CameraState& camera, MotionState& motion, Gimbal& gimbal,
              CameraOperations& operations, ConfigWriter& config_writer, const Clock& clock,
              const CommandPause& pause = sleeping_pause())
      : link_(link),
        records_(records),
        motion_(motion),
        gimbal_(gimbal),
        operations_(operations),
        clock_(clock),
        actions_(records, camera, motion, gimbal, operations, config_writer, clock),
        rc_(actions_, pause),
        joystick_(actions_) {}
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
  InputActions actions_;
  RcInput rc_;
  JoystickInput joystick_;
  int pass_counter_ = 0;  // paces the repeated packets, so link-down passes do not count
};

}  // namespace qbx
