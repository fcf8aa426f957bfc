// The viewer commands that take pictures and record: "shot", "stopshot",
// "shotmode", "shottype" (with the timelapse) and "record".
#pragma once

#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/camera_state.h"
#include "daemon/viewer/json_command.h"

namespace qbx {

class ShootingCommands {
 public:
  ShootingCommands(CameraLink& link, CameraState& camera, CameraOperations& operations)
      : link_(link), camera_(camera), operations_(operations) {}
  ShootingCommands(const ShootingCommands&) = delete;
  ShootingCommands& operator=(const ShootingCommands&) = delete;

  void shot(const JsonCommand& command);
  void stop_shot(const JsonCommand& command);
  void photo_format(const JsonCommand& command);
  void shot_type(const JsonCommand& command);
  void record(const JsonCommand& command);

 private:
  void timelapse(const JsonCommand& command);

  CameraLink& link_;
  CameraState& camera_;
  CameraOperations& operations_;
};

}  // namespace qbx
