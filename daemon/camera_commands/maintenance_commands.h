// The viewer commands that look after the camera: "calibratefocus",
// "formatmicrosd", "formatssd", "time", "power", "resetcamera" and "wifi".
#pragma once

#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/camera_state.h"
#include "daemon/viewer/json_command.h"

namespace qbx {

class MaintenanceCommands {
 public:
  MaintenanceCommands(CameraLink& link, CameraState& camera, CameraOperations& operations)
      : link_(link), camera_(camera), operations_(operations) {}
  MaintenanceCommands(const MaintenanceCommands&) = delete;
  MaintenanceCommands& operator=(const MaintenanceCommands&) = delete;

  void calibrate_focus(const JsonCommand& command);
  void format_microsd(const JsonCommand& command);
  void format_ssd(const JsonCommand& command);
  void camera_time(const JsonCommand& command);
  void power(const JsonCommand& command);
  void reset_camera(const JsonCommand& command);
  void wifi(const JsonCommand& command);

 private:
  CameraLink& link_;
  CameraState& camera_;
  CameraOperations& operations_;
};

}  // namespace qbx
