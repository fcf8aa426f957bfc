#include "tools/camsim/gimbal_model.h"

#include <algorithm>
#include <cmath>

namespace qbx::camsim {
namespace {

double wrapped_yaw(double degrees) {
  const double wrapped = std::remainder(degrees, 360.0);
  return wrapped == -180.0 ? 180.0 : wrapped;
}

}  // namespace

void GimbalModel::advance(std::int64_t now_ms) {
  if (now_ms <= now_ms_) return;
  const std::int64_t moving_until = std::min(now_ms, speed_until_ms_);
  if (moving_until > now_ms_) {
    const double seconds = static_cast<double>(moving_until - now_ms_) / 1000.0;
    set_attitude(attitude_.yaw + yaw_speed_ * seconds, attitude_.pitch + pitch_speed_ * seconds);
  }
  now_ms_ = now_ms;
}

void GimbalModel::set_angle(int pan_tenths, int tilt_tenths) {
  stop();
  set_attitude(pan_tenths / 10.0, tilt_tenths / 10.0);
}

void GimbalModel::set_speed(int pan_hundredths, int tilt_hundredths) {
  yaw_speed_ = pan_hundredths / 100.0;
  pitch_speed_ = tilt_hundredths / 100.0;
  const bool moving = pan_hundredths != 0 || tilt_hundredths != 0;
  speed_until_ms_ = moving ? now_ms_ + kSpeedHoldMs : now_ms_;
}

void GimbalModel::recentre() {
  stop();
  set_attitude(0.0, 0.0);
}

void GimbalModel::face_the_user() {
  stop();
  set_attitude(180.0, 0.0);
}

void GimbalModel::trim_roll(int step_tenths) {
  const double roll = step_tenths == 0 ? 0.0 : attitude_.roll + step_tenths / 10.0;
  attitude_.roll = std::clamp(roll, -kMaxRollTrim, kMaxRollTrim);
}

void GimbalModel::set_attitude(double yaw, double pitch) {
  attitude_.yaw = wrapped_yaw(yaw);
  attitude_.pitch = std::clamp(pitch, kMinPitch, kMaxPitch);
}

}  // namespace qbx::camsim
