// The viewer commands that move the gimbal and the zoom: "horizont",
// "position", "zoom", "orientation", "scenemode", "pitch" and
// "zoomadjustedsmoothtrack". Their motion state is the control loop's.
#pragma once

#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/gimbal.h"
#include "daemon/camera/motion_state.h"
#include "daemon/viewer/json_command.h"

namespace qbx {

class GimbalCommands {
 public:
  GimbalCommands(CameraLink& link, MotionState& motion, CameraOperations& operations, Gimbal& gimbal)
      : link_(link), motion_(motion), operations_(operations), gimbal_(gimbal) {}
  GimbalCommands(const GimbalCommands&) = delete;
  GimbalCommands& operator=(const GimbalCommands&) = delete;

  void horizon(const JsonCommand& command);
  void position(const JsonCommand& command);
  void zoom(const JsonCommand& command);
  void orientation(const JsonCommand& command);
  void scene_mode(const JsonCommand& command);
  void pitch(const JsonCommand& command);
  void zoom_adjusted_smooth_track(const JsonCommand& command);

 private:
  void calibrate_horizon();
  void move_relative(int pan, int tilt);

  CameraLink& link_;
  MotionState& motion_;
  CameraOperations& operations_;
  Gimbal& gimbal_;
};

}  // namespace qbx
