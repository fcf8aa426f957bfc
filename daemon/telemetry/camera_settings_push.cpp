#include "daemon/telemetry/camera_settings_push.h"

#include <initializer_list>

#include "common/log.h"
#include "common/relaxed.h"
#include "daemon/camera/exposure_tables.h"
#include "daemon/media/local_display.h"
#include "daemon/viewer/message_bytes.h"

namespace qbx {
namespace {

constexpr const char* kVideoFormatChanged = "video format changed\n";

constexpr std::uint8_t kSettingsMessage = 2;
constexpr std::uint8_t kSetting100Message = 3;

struct SubmodeCode {
  std::uint8_t code;
  std::uint8_t submode;
};

// The submode that `code` stands for, or `current` when it stands for none.
std::uint8_t submode_for(std::uint8_t code, std::initializer_list<SubmodeCode> codes, std::uint8_t current) {
  for (const SubmodeCode& entry : codes) {
    if (entry.code == code) return entry.submode;
  }
  return current;
}

}  // namespace

CaptureMode next_capture_mode(const CaptureMode& current, const PushBytes& report) {
  CaptureMode next = current;
  switch (report.u8(68)) {
    case 1:
      next.mode = 0;
      next.submode = 0;
      break;
    case 2:
      next.mode = 0;
      next.submode = 2;
      break;
    case 4:
      next.mode = 1;
      next.submode = submode_for(report.u8(44), {{3, 0}, {5, 1}, {7, 2}}, next.submode);
      break;
    case 5:
      next.mode = 1;
      next.submode = submode_for(report.u8(71), {{3, 3}, {5, 4}}, next.submode);
      break;
    case 6: {
      const std::uint8_t byte_45 = report.u8(45);
      const std::uint8_t byte_46 = report.u8(46);
      if (byte_46 == 1 && byte_45 == 0) {
        next.mode = 0;
        next.submode = 1;
      }
      if (byte_45 == 0 && byte_46 == 255) {
        next.mode = 2;
        next.submode = submode_for(report.u8(47), {{10, 0}, {30, 1}}, next.submode);
      } else if (byte_45 == 2) {
        next.mode = 4;
        next.param_a = static_cast<std::uint16_t>(report.u16(86) / 10);
        next.param_b = report.u16(88);
      }
      break;
    }
    case 7:
      next.mode = 3;
      next.submode = submode_for(report.u8(72), {{1, 1}, {3, 2}, {4, 3}, {5, 0}, {7, 4}}, next.submode);
      break;
    default:  // 3 and unknown codes keep the mode
      break;
  }
  return next;
}

std::uint16_t cam_setting_38_of(std::uint16_t raw) {
  switch (raw) {
    case 255: return 2;
    case 256: return 3;
    case 257: return 1;
    default: return 0;
  }
}

void CameraSettingsPush::decode(const PushBytes& report) {
  store_exposure(report);
  store_formats(report);
  const CaptureMode capture = update_capture_mode(report);
  send_status_messages(report, capture);
}

void CameraSettingsPush::store_exposure(const PushBytes& report) {
  HudRecord& hud = records_.hud_record();
  const std::int16_t aperture_x100 = report.i16(49);
  store_relaxed(hud.aperture, aperture_x100 * 0.01);
  if (const auto index = aperture_index_of(aperture_x100)) {
    camera_.aperture_index.store(*index, std::memory_order_relaxed);
    camera_.aperture_index_sent.store(*index, std::memory_order_relaxed);
  }
  store_relaxed(hud.ev_compensation_x10, ev_compensation_x10(report.u8(17)));
  const std::uint32_t shutter = report.u24(13);
  store_relaxed(hud.shutter_code, shutter);
  if (const auto index = shutter_index_of(shutter)) {
    camera_.shutter_index.store(*index, std::memory_order_relaxed);
    camera_.shutter_index_sent.store(*index, std::memory_order_relaxed);
  }
}

void CameraSettingsPush::store_formats(const PushBytes& report) {
  HudRecord& hud = records_.hud_record();
  store_relaxed(hud.cam_setting_100, report.u8(100));
  store_relaxed(hud.cam_setting_23, report.u8(23));
  store_relaxed(hud.cam_setting_67, report.u8(67));
  store_relaxed(hud.cam_setting_54, report.u16(54));
  store_relaxed(hud.video_format_b, report.u8(25));
  store_relaxed(hud.cam_setting_16, report.u8(16));
  store_relaxed(hud.video_format_a, report.u8(24));
  note_video_format(report.u8(24), report.u8(25));
  store_relaxed(hud.cam_setting_34, report.u8(34));
  store_relaxed(hud.cam_setting_35, report.u8(35));
  store_relaxed(hud.cam_setting_42, report.u8(42));
  store_relaxed(hud.cam_setting_38, cam_setting_38_of(report.u16(38)));
  store_relaxed(hud.cam_setting_66, report.bit(66, 0) ? 1 : 0);
  store_relaxed(hud.cam_setting_31, report.u8(31));
  store_relaxed(hud.cam_setting_21, report.u8(21));
  store_relaxed(hud.cam_setting_43, report.u8(43));
  store_relaxed(hud.cam_setting_51, report.u24(51));
}

// A new video format needs a new display pipeline; the first report after
// start only tells the format.
void CameraSettingsPush::note_video_format(std::uint8_t format_a, std::uint8_t format_b) {
  const auto& [previous_a, previous_b] = previous_video_format_;
  if (previous_a != 0 && previous_b != 0 && (format_a != previous_a || format_b != previous_b)) {
    log_line(kVideoFormatChanged);
    restart_local_display();
  }
  previous_video_format_ = {format_a, format_b};
}

CaptureMode CameraSettingsPush::update_capture_mode(const PushBytes& report) {
  const CaptureMode current{camera_.shot_mode.load(std::memory_order_relaxed),
                            camera_.shot_submode.load(std::memory_order_relaxed),
                            camera_.shot_param_a.load(std::memory_order_relaxed),
                            camera_.shot_param_b.load(std::memory_order_relaxed)};
  const CaptureMode next = next_capture_mode(current, report);
  camera_.shot_mode.store(next.mode, std::memory_order_relaxed);
  camera_.shot_submode.store(next.submode, std::memory_order_relaxed);
  camera_.shot_param_a.store(next.param_a, std::memory_order_relaxed);
  camera_.shot_param_b.store(next.param_b, std::memory_order_relaxed);
  HudRecord& hud = records_.hud_record();
  store_relaxed(hud.shot_mode, next.mode);
  store_relaxed(hud.shot_submode, next.submode);
  store_relaxed(hud.shot_param_a, next.param_a);
  store_relaxed(hud.shot_param_b, next.param_b);
  return next;
}

void CameraSettingsPush::send_status_messages(const PushBytes& report, const CaptureMode& capture) {
  const HudRecord& hud = records_.hud_record();
  std::array<std::uint8_t, 31> message{};
  message[0] = kSettingsMessage;
  message[1] = report.u8(31);
  message[2] = report.u8(21);
  message[3] = static_cast<std::uint8_t>(load_relaxed(hud.cam_setting_38));
  message[4] = report.u8(42);
  message[5] = static_cast<std::uint8_t>(load_relaxed(hud.ev_compensation_x10));
  message[6] = report.u8(34);
  message[7] = report.u8(24);
  message[8] = report.u8(25);
  message[9] = report.u8(35);
  put_u16(&message[10], report.u16(54));
  put_u24(&message[12], report.u24(13));
  message[15] = report.u8(67);
  message[16] = report.u8(16);
  put_u16(&message[17], report.u16(49));
  message[19] = report.bit(66, 0) ? 1 : 0;
  message[20] = report.u8(43);
  put_u24(&message[21], report.u24(51));
  message[24] = report.u8(23);
  message[25] = capture.mode;
  message[26] = capture.submode;
  put_u16(&message[27], capture.param_a);
  put_u16(&message[29], capture.param_b);
  viewers_.send_to_viewers(message.data(), message.size(), 0);
  viewers_.send_status7(kSetting100Message, load_relaxed(hud.cam_setting_100), 0, 0, 0, 0, 0);
}

}  // namespace qbx
