#include "daemon/camera/gimbal.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "common/log.h"
#include "common/relaxed.h"
#include "daemon/camera/packet_sender.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;

constexpr CommandAddress kAnglePacket = {kDaemonUnit, kGimbalUnit, kGimbalSet, 0x0A};
constexpr CommandAddress kSpeedPacket = {kDaemonUnit, kGimbalUnit, kGimbalSet, 0x0C};

constexpr ButtonPayload kPositionNormal = {0x00, 0x00, 0x00, 0x00, 0x01, 0x91, 0x00, 0x00, 0x00, 0x90};
constexpr ButtonPayload kPositionSelfie = {0x00, 0x00, 0x00, 0x00, 0x10, 0x91, 0x00, 0x00, 0x00, 0x81};
constexpr ButtonPayload kOrientationLock = {0x00, 0x00, 0x00, 0x00, 0x02, 0x91, 0x00, 0x00, 0x00, 0x93};
constexpr ButtonPayload kOrientationUnlockA = {0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr ButtonPayload kOrientationUnlockB{};

enum GimbalCommandKind { kAngleCommand = 0, kSpeedCommand = 1, kZoomCommand = 2 };
// The zoom request of a viewer's gimbal command, by its first value.
enum ZoomRequest { kZoomStep = -1, kZoomSpeed = -2, kOpticalZoom = -3 };

// A speed, or the sum of a viewer's and the RC's, held to the speed field.
int held_speed(long long speed) {
  return static_cast<int>(std::clamp<long long>(speed, -Gimbal::kMaxSpeed, Gimbal::kMaxSpeed));
}

}  // namespace

void Gimbal::gimbal_command(int kind, std::int16_t a, std::int16_t b) {
  switch (kind) {
    case kAngleCommand: set_gimbal_angle(a, b); break;
    case kSpeedCommand: viewer_speed(held_speed(a), held_speed(b)); break;
    case kZoomCommand: viewer_zoom(a, b); break;
    default: break;
  }
}

// Unlike set_gimbal_speed, a viewer's zero speed sends the stop packet
// whenever the combined speed changes to zero, moving or not.
void Gimbal::viewer_speed(int pan, int tilt) {
  motion_.speed_stream_paused.store(false, std::memory_order_relaxed);
  const int combined_pan =
      held_speed(static_cast<long long>(pan) + motion_.rc_pan_speed.load(std::memory_order_relaxed));
  const int combined_tilt =
      held_speed(static_cast<long long>(tilt) + motion_.rc_tilt_speed.load(std::memory_order_relaxed));
  if (store_speed(combined_pan, combined_tilt) && combined_pan == 0 && combined_tilt == 0) {
    send_stop();
    motion_.speed_stream_paused.store(true, std::memory_order_relaxed);
  }
  motion_.viewer_pan_speed.store(pan, std::memory_order_relaxed);
  motion_.viewer_tilt_speed.store(tilt, std::memory_order_relaxed);
  if (pan == 0 && tilt == 0) motion_.speed_stream_paused.store(true, std::memory_order_relaxed);
}

void Gimbal::viewer_zoom(int request, int value) {
  switch (request) {
    case kZoomStep:
      operations_.set_digital_zoom(value + motion_.digital_zoom_level.load(std::memory_order_relaxed));
      break;
    case kZoomSpeed: motion_.digital_zoom_speed.store(value, std::memory_order_relaxed); break;
    case kOpticalZoom: operations_.move_optical_zoom(value); break;
    default: operations_.set_digital_zoom(value); break;
  }
}

void Gimbal::set_gimbal_angle(int pan, int tilt) {
  motion_.speed_stream_paused.store(true, std::memory_order_relaxed);
  send_command(
      link_, kAnglePacket,
      {low_byte(pan), high_byte(pan), 0x00, 0x00, low_byte(tilt), high_byte(tilt), 0x64, 0x00, 0xE0, 0x04});
  mark_gimbal_command();
}

void Gimbal::set_gimbal_speed(int pan, int tilt) {
  pan = held_speed(pan);
  tilt = held_speed(tilt);
  if (!store_speed(pan, tilt)) return;
  if (pan != 0 || tilt != 0) {
    motion_.speed_stream_paused.store(false, std::memory_order_relaxed);
    return;
  }
  if (!motion_.speed_stream_paused.load(std::memory_order_relaxed)) send_stop();
  motion_.speed_stream_paused.store(true, std::memory_order_relaxed);
}

void Gimbal::send_gimbal_speed() {
  if (motion_.speed_stream_paused.load(std::memory_order_relaxed)) return;
  const ConfigRecord& config = records_.config_record();
  int pan = motion_.pan_speed.load(std::memory_order_relaxed);
  int tilt = motion_.tilt_speed.load(std::memory_order_relaxed);
  if (load_relaxed(config.rc_input_inverse_pan) != 0) pan = -pan;
  if (load_relaxed(config.rc_input_inverse_tilt) != 0) tilt = -tilt;
  send_speed_packet(pan, tilt);
  mark_gimbal_command();
}

void Gimbal::set_camera_position(int position) {
  if (position == 0) {
    log_line("Set position normal\n");
    send_button_report(link_, kDaemonUnit, kHandleUnit, kPositionNormal);
  } else if (position == 1) {
    log_line("Set position selfie\n");
    send_button_report(link_, kDaemonUnit, kHandleUnit, kPositionSelfie);
  }
}

void Gimbal::set_orientation_lock(int lock) {
  if (!motion_.speed_stream_paused.load(std::memory_order_relaxed)) send_stop();
  if (lock != 0) {
    send_button_report(link_, kDaemonUnit, kHandleUnit, kOrientationLock);
    return;
  }
  send_orientation_unlock();
  std::this_thread::sleep_for(100ms);
  send_orientation_unlock();
}

bool Gimbal::store_speed(int pan, int tilt) {
  if (pan == motion_.pan_speed.load(std::memory_order_relaxed) &&
      tilt == motion_.tilt_speed.load(std::memory_order_relaxed)) {
    return false;
  }
  motion_.pan_speed.store(pan, std::memory_order_relaxed);
  motion_.tilt_speed.store(tilt, std::memory_order_relaxed);
  return true;
}

void Gimbal::send_speed_packet(int pan, int tilt) {
  send_command(link_, kSpeedPacket,
               {low_byte(pan), high_byte(pan), 0x00, 0x00, low_byte(tilt), high_byte(tilt), 0x90});
}

void Gimbal::send_stop() {
  send_speed_packet(0, 0);
  mark_gimbal_command();
}

void Gimbal::send_orientation_unlock() {
  send_button_report(link_, kDaemonUnit, kHandleUnit, kOrientationUnlockA);
  send_button_report(link_, kDaemonUnit, kHandleUnit, kOrientationUnlockB);
}

void Gimbal::mark_gimbal_command() {
  motion_.last_gimbal_command_ms.store(clock_.now_ms(), std::memory_order_relaxed);
}

}  // namespace qbx
