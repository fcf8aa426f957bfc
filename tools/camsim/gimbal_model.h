// The simulated gimbal: its attitude in degrees, set by angle commands and
// moved by speed commands. The box repeats a speed about every 50 ms for as
// long as the gimbal is to move, so a speed holds only kSpeedHoldMs after the
// last one: a box that goes away mid-move does not leave the gimbal spinning.
#pragma once

#include <cstdint>

namespace qbx::camsim {

struct Attitude {
  double yaw = 0.0;  // (-180, 180], positive to the right
  double pitch = 0.0;
  double roll = 0.0;
};

class GimbalModel {
 public:
  static constexpr std::int64_t kSpeedHoldMs = 500;
  static constexpr double kMinPitch = -120.0;
  static constexpr double kMaxPitch = 50.0;
  static constexpr double kMaxRollTrim = 10.0;

  explicit GimbalModel(std::int64_t now_ms) : now_ms_(now_ms) {}

  // Moves the attitude with the speed in force up to `now_ms`.
  void advance(std::int64_t now_ms);

  // Angles in tenths of a degree; stops any motion.
  void set_angle(int pan_tenths, int tilt_tenths);
  // Speeds in hundredths of a degree per second.
  void set_speed(int pan_hundredths, int tilt_hundredths);
  void recentre();
  void face_the_user();
  // A signed step in tenths of a degree; 0 levels the horizon.
  void trim_roll(int step_tenths);
  void set_locked(bool locked) { locked_ = locked; }

  const Attitude& attitude() const { return attitude_; }
  bool locked() const { return locked_; }

 private:
  void set_attitude(double yaw, double pitch);
  void stop() { speed_until_ms_ = now_ms_; }

  Attitude attitude_;
  double yaw_speed_ = 0.0;  // degrees per second
  double pitch_speed_ = 0.0;
  std::int64_t speed_until_ms_ = 0;
  std::int64_t now_ms_;
  bool locked_ = false;
};

}  // namespace qbx::camsim
