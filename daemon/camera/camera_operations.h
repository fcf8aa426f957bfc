// The daemon's vocabulary of camera commands, one file for each concern:
// capture (mode, video format, recording, shots), exposure, focus, zoom, and
// maintenance (power, clock, reset). Every operation logs and changes its
// state whether or not the data link is up, and sends each of its packets
// only while the link is up.
#pragma once

#include <cstdint>

#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_state.h"
#include "daemon/camera/media_refresh.h"
#include "daemon/camera/motion_state.h"
#include "daemon/state/records.h"

namespace qbx {

class CameraOperations {
 public:
  // The digital zoom's levels are 0 to this.
  static constexpr int kMaxDigitalZoom = 100;

  CameraOperations(CameraLink& link, Records& records, CameraState& camera, MotionState& motion,
                   MediaRefresh& media)
      : link_(link), records_(records), camera_(camera), motion_(motion), media_(media) {}
  CameraOperations(const CameraOperations&) = delete;
  CameraOperations& operator=(const CameraOperations&) = delete;

  // capture_operations.cpp
  void set_camera_mode(int mode);  // 0 photo, 1 video
  void set_video_resolution(int width, int height, int fps);
  void set_recording(int start);      // 1 start, 0 stop
  void set_photo_format(int format);  // 0 RAW, 1 JPG, 2 JPG+RAW
  void stop_interval_shooting();
  void shoot_photo();
  void stop_shot();
  // exposure_operations.cpp
  void set_ev(double ev);
  void set_iso(int iso);
  void set_shutter(const char* text);
  void set_aperture(float f_number);
  void set_image_mode(const char* text);
  // focus_operations.cpp
  void set_focus_type(int type);  // 0 MF, 1 AF, 2 AF unlim
  void set_focus_point(float x, float y);
  void set_manual_focus(double percent);
  // zoom_operations.cpp
  void set_digital_zoom(int position);  // held to 0..kMaxDigitalZoom
  void move_optical_zoom(int direction);
  // maintenance_operations.cpp
  void camera_power(const char* text);
  void set_camera_date_time(int hour, int minute, int second, int day, int month, int year);
  void reset_camera();
  void request_media_listing() { media_.request_media_listing(); }

 private:
  void set_manual_focus_type();
  void set_autofocus_type(bool unlimited);

  CameraLink& link_;
  Records& records_;
  CameraState& camera_;
  MotionState& motion_;
  MediaRefresh& media_;
};

}  // namespace qbx
