// The viewer commands "exposure" (metering point, centre, auto-exposure
// lock), "video_mode" (exposure program), "shutter", "aperture", "iso" and
// "ev".
#pragma once

#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/viewer/json_command.h"

namespace qbx {

class ExposureCommands {
 public:
  ExposureCommands(CameraLink& link, CameraOperations& operations) : link_(link), operations_(operations) {}
  ExposureCommands(const ExposureCommands&) = delete;
  ExposureCommands& operator=(const ExposureCommands&) = delete;

  void exposure(const JsonCommand& command);
  void image_mode(const JsonCommand& command);
  void shutter(const JsonCommand& command);
  void aperture(const JsonCommand& command);
  void iso(const JsonCommand& command);
  void ev(const JsonCommand& command);

 private:
  void auto_exposure_off();
  void auto_exposure(std::string_view lock);

  CameraLink& link_;
  CameraOperations& operations_;
};

}  // namespace qbx
