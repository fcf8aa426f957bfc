// Turns each push of the camera into what the box keeps and shows: HUD
// record fields, camera state and the viewers' status messages. A push's
// length says what it is (for a few lengths with its command set and id).
// Two call for an answer: a shot the camera leaves hanging, and the camera
// asking to be restarted.
#pragma once

#include <cstdint>

#include "daemon/camera/camera_operations.h"
#include "daemon/camera/camera_state.h"
#include "daemon/state/records.h"
#include "daemon/telemetry/camera_settings_push.h"
#include "daemon/telemetry/push_bytes.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

class PushDecoder {
 public:
  PushDecoder(Records& records, CameraState& camera, ViewerLink& viewers, CameraOperations& operations)
      : records_(records),
        camera_(camera),
        viewers_(viewers),
        operations_(operations),
        settings_(records, camera, viewers) {}
  PushDecoder(const PushDecoder&) = delete;
  PushDecoder& operator=(const PushDecoder&) = delete;

  // One push whose length byte matched its datagram, received at `now`.
  // Pushes of no known kind are ignored.
  void decode(const PushBytes& push, std::int32_t now);

 private:
  void power_state(const PushBytes& push);
  void restart_trigger(const PushBytes& push);
  void counter(const PushBytes& push);
  void gimbal_attitude(const PushBytes& push);
  void camera_status(const PushBytes& push);
  void send_camera_status();
  void auxiliary(const PushBytes& push);
  void lens(const PushBytes& push);
  void playback(const PushBytes& push);
  void histogram(const PushBytes& push, std::int32_t now);

  Records& records_;
  CameraState& camera_;
  ViewerLink& viewers_;
  CameraOperations& operations_;
  CameraSettingsPush settings_;
};

}  // namespace qbx
