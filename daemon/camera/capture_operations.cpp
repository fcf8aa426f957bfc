#include <chrono>
#include <thread>

#include "common/log.h"
#include "common/relaxed.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/packet_sender.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kCameraModeId = 0x10;
constexpr std::uint8_t kPhotoFormatId = 0x16;
constexpr std::uint8_t kVideoResolutionId = 0x18;
constexpr std::uint8_t kVideoResolutionShortId = 0xAF;

constexpr ButtonPayload kRecordStartPress = {0x0C, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x00, 0x00, 0x9D};
constexpr ButtonPayload kRecordStopPress = {0x04, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x00, 0x00, 0x95};
constexpr ButtonPayload kIntervalStopPress = {0x10, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x00, 0x00, 0x81};

// The shutter press for each capture mode and range of its submodes.
struct ShotPress {
  std::uint8_t mode;
  std::uint8_t first_submode;
  std::uint8_t last_submode;
  ButtonPayload press;
};
constexpr ShotPress kShotPresses[] = {
    {0, 0, 0, {0x30, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x01, 0x00, 0xA0}},
    {0, 1, 1, {0xD0, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x0A, 0x01, 0x4A}},
    {0, 2, 2, {0x50, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x01, 0x00, 0xC0}},
    {1, 0, 0, {0x90, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x03, 0x00, 0x02}},
    {1, 1, 1, {0x90, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x05, 0x00, 0x04}},
    {1, 2, 2, {0x90, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x07, 0x00, 0x06}},
    {1, 3, 3, {0xB0, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x03, 0x00, 0x22}},
    {1, 4, 4, {0xB0, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x05, 0x00, 0x24}},
    {2, 0, 0, {0xD0, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x0A, 0xFF, 0xB4}},
    {2, 1, 1, {0xD0, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x1E, 0xFF, 0xA0}},
    {3, 0, 3, {0xF0, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0xFF, 0x00, 0x9E}},
    {3, 4, 4, {0xF0, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x03, 0x00, 0x62}},
    {4, 0, 255, {0xD0, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x32, 0xFF, 0x8C}},
};

struct VideoSize {
  int width;
  int height;
  std::uint8_t code;
};
constexpr VideoSize kVideoSizes[] = {
    {1280, 720, 0x04}, {1920, 1080, 0x0A}, {2704, 1520, 0x18}, {3840, 2160, 0x10}, {4096, 2160, 0x16},
};

struct CodedValue {
  int value;
  std::uint8_t code;
};
constexpr CodedValue kFrameRates[] = {{24, 1}, {25, 2}, {30, 3}, {48, 4}, {50, 5}, {60, 6}, {120, 7}};

const ButtonPayload* shot_press(std::uint8_t mode, std::uint8_t submode) {
  for (const auto& entry : kShotPresses) {
    if (entry.mode == mode && submode >= entry.first_submode && submode <= entry.last_submode)
      return &entry.press;
  }
  return nullptr;
}

std::uint8_t video_size_code(int width, int height) {
  for (const auto& size : kVideoSizes) {
    if (size.width == width && size.height == height) return size.code;
  }
  return 0;
}

std::uint8_t frame_rate_code(int fps) {
  for (const auto& entry : kFrameRates) {
    if (entry.value == fps) return entry.code;
  }
  return 0;
}

// The button report `presses` times, then the release `releases` times.
void press_button(CameraLink& link, const ButtonPayload& press, int presses, int releases) {
  send_button_report(link, kDaemonUnit, kHandleUnit, press, presses);
  send_button_report(link, kDaemonUnit, kHandleUnit, kButtonRelease, releases);
}

}  // namespace

void CameraOperations::set_camera_mode(int mode) {
  if (mode != 0 && mode != 1) return;
  log_line(mode == 1 ? "set mode video\n" : "set mode photo\n");
  send_command(link_, {kHandleUnit, kCameraUnit, kCameraSettingsSet, kCameraModeId},
               {static_cast<std::uint8_t>(mode)});
}

void CameraOperations::set_video_resolution(int width, int height, int fps) {
  log_line("set video resolution %dx%d@%d\n", width, height, fps);
  const std::uint8_t size = video_size_code(width, height);
  const std::uint8_t rate = frame_rate_code(fps);
  send_command(link_, camera_setting(kVideoResolutionId), {size, rate, 0x00, 0x00, 0x00});
  send_command(link_, camera_setting(kVideoResolutionShortId), {size, rate});
}

void CameraOperations::set_recording(int start) {
  if (start != 0) {
    if (load_relaxed(records_.hud_record().camera_work_mode) != 1) set_camera_mode(1);
    press_button(link_, kRecordStartPress, 2, 2);
    log_line("record start\n");
  } else {
    press_button(link_, kRecordStopPress, 2, 1);
    log_line("record stop\n");
  }
  request_media_listing();
}

void CameraOperations::set_photo_format(int format) {
  static constexpr const char* kNames[] = {"RAW", "JPG", "JPG+RAW"};
  if (format < 0 || format > 2) return;
  log_line("set shot mode %s\n", kNames[format]);
  send_command(link_, camera_setting(kPhotoFormatId), {static_cast<std::uint8_t>(format)});
}

void CameraOperations::stop_interval_shooting() {
  log_line("stop interval shoting\n");
  press_button(link_, kIntervalStopPress, 2, 2);
  request_media_listing();
}

void CameraOperations::shoot_photo() {
  if (camera_.interval_shooting_active.load(std::memory_order_relaxed)) {
    stop_interval_shooting();
    return;
  }
  if (load_relaxed(records_.hud_record().camera_work_mode) != 0) {
    set_camera_mode(0);
    std::this_thread::sleep_for(500ms);  // lets the camera leave video mode
  }
  log_line("shot\n");
  const ButtonPayload* press = shot_press(camera_.shot_mode.load(std::memory_order_relaxed),
                                          camera_.shot_submode.load(std::memory_order_relaxed));
  if (press != nullptr) press_button(link_, *press, 2, 2);
}

void CameraOperations::stop_shot() {
  log_line("stop shot\n");
  send_button_report(link_, kHandleUnit, kGimbalUnit, kButtonRelease);
  send_button_report(link_, kHandleUnit, kCameraUnit, kButtonRelease);
  request_media_listing();
}

}  // namespace qbx
