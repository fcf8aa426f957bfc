// The viewer commands "camera" (enable, disable, photo or video mode),
// "color", "scene", "wb" and "hystogram".
#pragma once

#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/state/records.h"
#include "daemon/viewer/json_command.h"

namespace qbx {

class ImageCommands {
 public:
  ImageCommands(CameraLink& link, Records& records, CameraOperations& operations)
      : link_(link), records_(records), operations_(operations) {}
  ImageCommands(const ImageCommands&) = delete;
  ImageCommands& operator=(const ImageCommands&) = delete;

  void camera(const JsonCommand& command);
  void color(const JsonCommand& command);
  void scene(const JsonCommand& command);
  void white_balance(const JsonCommand& command);
  void histogram(const JsonCommand& command);

 private:
  void camera_mode(std::string_view mode);

  CameraLink& link_;
  Records& records_;
  CameraOperations& operations_;
};

}  // namespace qbx
