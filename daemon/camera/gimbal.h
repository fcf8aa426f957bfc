// The gimbal's motion as the camera's packets set it: angles, speeds held
// until changed, the camera position and the orientation lock. The viewers'
// binary gimbal command ends here; their JSON gimbal commands are in
// daemon/camera_commands/.
#pragma once

#include <cstdint>

#include "common/clock.h"
#include "daemon/camera/camera_link.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/motion_state.h"
#include "daemon/state/records.h"

namespace qbx {

class Gimbal {
 public:
  // The angles and speeds go out as the 16-bit fields of their packets.
  // Speeds stop one short of the lowest value, so that every speed can be
  // turned round (a relative move's tilt, an inverted axis).
  static constexpr int kMinAngle = INT16_MIN;
  static constexpr int kMaxAngle = INT16_MAX;
  static constexpr int kMaxSpeed = INT16_MAX;

  Gimbal(CameraLink& link, Records& records, MotionState& motion, CameraOperations& operations,
         const Clock& clock)
      : link_(link), records_(records), motion_(motion), operations_(operations), clock_(clock) {}
  Gimbal(const Gimbal&) = delete;
  Gimbal& operator=(const Gimbal&) = delete;

  // A viewer's gimbal sub-command: 0 angle, 1 speed, 2 zoom.
  void gimbal_command(int kind, std::int16_t a, std::int16_t b);
  void set_gimbal_angle(int pan, int tilt);
  // Speeds beyond the speed field are held at its ends.
  void set_gimbal_speed(int pan, int tilt);
  // Sends the speed in force again, unless the speed stream is paused.
  void send_gimbal_speed();
  void set_camera_position(int position);  // 0 normal, 1 selfie
  void set_orientation_lock(int lock);     // 1 lock, 0 unlock

 private:
  void viewer_speed(int pan, int tilt);
  void viewer_zoom(int request, int value);
  // Stores the speed in force; false when it was already in force.
  bool store_speed(int pan, int tilt);
  void send_speed_packet(int pan, int tilt);
  void send_stop();
  void send_orientation_unlock();
  void mark_gimbal_command();

  CameraLink& link_;
  Records& records_;
  MotionState& motion_;
  CameraOperations& operations_;
  const Clock& clock_;
};

}  // namespace qbx
