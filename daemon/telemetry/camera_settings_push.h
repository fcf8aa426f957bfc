// The camera's settings push (85 or 104 bytes): exposure, formats and the
// capture mode, copied into the HUD record and the camera state and passed
// on to the viewers as status messages 2 and 3.
#pragma once

#include <array>
#include <cstdint>

#include "daemon/camera/camera_state.h"
#include "daemon/state/records.h"
#include "daemon/telemetry/push_bytes.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

struct CaptureMode {
  std::uint8_t mode = 0;
  std::uint8_t submode = 0;
  std::uint16_t param_a = 0;
  std::uint16_t param_b = 0;
  bool operator==(const CaptureMode&) const = default;
};

// The capture mode after a settings push (mode code at byte 68), from the
// one before it; what the report does not speak of is kept.
CaptureMode next_capture_mode(const CaptureMode& current, const PushBytes& report);

// The HUD's code for bytes 38-39: 2 for 255, 3 for 256, 1 for 257, else 0.
std::uint16_t cam_setting_38_of(std::uint16_t raw);

class CameraSettingsPush {
 public:
  CameraSettingsPush(Records& records, CameraState& camera, ViewerLink& viewers)
      : records_(records), camera_(camera), viewers_(viewers) {}
  CameraSettingsPush(const CameraSettingsPush&) = delete;
  CameraSettingsPush& operator=(const CameraSettingsPush&) = delete;

  void decode(const PushBytes& report);

 private:
  void store_exposure(const PushBytes& report);
  void store_formats(const PushBytes& report);
  void note_video_format(std::uint8_t format_a, std::uint8_t format_b);
  CaptureMode update_capture_mode(const PushBytes& report);
  void send_status_messages(const PushBytes& report, const CaptureMode& capture);

  Records& records_;
  CameraState& camera_;
  ViewerLink& viewers_;
  // The video format of the previous report; 0, 0 before the first.
  std::array<std::uint8_t, 2> previous_video_format_{};
};

}  // namespace qbx
