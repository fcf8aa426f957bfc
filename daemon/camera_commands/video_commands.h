// The viewer commands of the video format: "video_resolution",
// "video_aspect", "video_std" and "antiflicker".
#pragma once

#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/viewer/json_command.h"

namespace qbx {

class VideoCommands {
 public:
  VideoCommands(CameraLink& link, CameraOperations& operations) : link_(link), operations_(operations) {}
  VideoCommands(const VideoCommands&) = delete;
  VideoCommands& operator=(const VideoCommands&) = delete;

  void resolution(const JsonCommand& command);
  void aspect_ratio(const JsonCommand& command);
  void video_standard(const JsonCommand& command);
  void anti_flicker(const JsonCommand& command);

 private:
  CameraLink& link_;
  CameraOperations& operations_;
};

}  // namespace qbx
