#include "daemon/camera/camera_operations.h"

#include "daemon/camera/exposure_tables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include "common/log.h"
#include "common/printable_text.h"
#include "common/relaxed.h"
#include "daemon/camera/camera_command.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;

// Device addresses. 0x09 takes the button, position and power commands; the
// camera-mode and stop-shot packets also carry it as their sender.
constexpr std::uint8_t kDaemonAddress = 0x02;
constexpr std::uint8_t kCameraUnit = 0x01;
constexpr std::uint8_t kGimbalUnit = 0x04;
constexpr std::uint8_t kControlUnit = 0x09;

constexpr std::uint8_t kCameraSettingsSet = 0x02;
constexpr std::uint8_t kPowerSet = 0x09;
constexpr std::uint8_t kPowerId = 0x51;

enum SettingId : std::uint8_t {
  kCameraModeId = 0x10,
  kPhotoFormatId = 0x16,
  kVideoResolutionId = 0x18,
  kImageModeId = 0x1E,
  kFocusTypeId = 0x24,
  kApertureId = 0x26,
  kShutterId = 0x28,
  kIsoId = 0x2A,
  kEvId = 0x2E,
  kFocusPointId = 0x30,
  kDigitalZoomId = 0x34,
  kDateTimeId = 0x54,
  kResetId = 0x78,
  kManualFocusId = 0x95,
  kVideoResolutionShortId = 0xAF,
  kOpticalZoomId = 0xB8,
  kAutofocusRangeId = 0xFA,
};

constexpr CommandAddress camera_setting(SettingId id) {
  return {kDaemonAddress, kCameraUnit, kCameraSettingsSet, id};
}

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
constexpr CodedValue kIsoValues[] = {{100, 3}, {200, 4}, {400, 5}, {800, 6}, {1600, 7}, {3200, 8}, {6400, 9}};

// Exposure compensation in thirds of a stop; only these exact values count.
struct EvStep {
  double ev;
  std::uint8_t code;
};
constexpr EvStep kEvSteps[] = {
    {3.0, 0x19},  {2.7, 0x18},  {2.3, 0x17},  {2.0, 0x16},  {1.7, 0x15},  {1.3, 0x14},  {1.0, 0x13},
    {0.7, 0x12},  {0.3, 0x11},  {0.0, 0x10},  {-0.3, 0x0F}, {-0.7, 0x0E}, {-1.0, 0x0D}, {-1.3, 0x0C},
    {-1.7, 0x0B}, {-2.0, 0x0A}, {-2.3, 0x09}, {-2.7, 0x08}, {-3.0, 0x07},
};

struct NamedCode {
  std::string_view name;
  std::uint8_t code;
};
constexpr NamedCode kImageModes[] = {{"auto", 1}, {"shutter", 2}, {"aperture", 3}, {"manual", 4}};
constexpr NamedCode kPowerActions[] = {{"sleep", 1}, {"wakeup", 2}, {"restart", 3}, {"shutdown", 4}};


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

std::uint8_t code_of(std::span<const CodedValue> table, int value) {
  for (const auto& entry : table) {
    if (entry.value == value) return entry.code;
  }
  return 0;
}

std::optional<std::uint8_t> code_of(std::span<const NamedCode> table, std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return entry.code;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> ev_code(double ev) {
  for (const auto& step : kEvSteps) {
    if (step.ev == ev) return step.code;
  }
  return std::nullopt;
}

// The three code bytes of a shutter text; 00 00 00 for a text the camera
// does not know.
std::array<std::uint8_t, 3> shutter_code(std::string_view text) {
  const auto index = shutter_index_of(text);
  if (!index) return {};
  const std::uint32_t code = kShutterCodes[static_cast<std::size_t>(*index)];
  return {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code >> 16)};
}

// The f-number in hundredths, formed in single precision and truncated.
std::uint16_t aperture_hundredths(float f_number) {
  const float hundredths = f_number * 100.0f;
  if (!(hundredths > 0.0f)) return 0;
  if (hundredths >= 65535.0f) return 0xFFFF;
  return static_cast<std::uint16_t>(hundredths);
}

// Truncates toward zero; values beyond the 16 bits of the packet saturate.
int truncated_position(double position) {
  if (!(position > -32768.0)) return -32768;
  if (position > 65535.0) return 65535;
  return static_cast<int>(position);
}

void append_float(std::uint8_t* out, float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::uint8_t low_byte(int value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}
std::uint8_t high_byte(int value) {
  return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// The button report `presses` times, then the release `releases` times.
void press_button(CameraLink& link, const ButtonPayload& press, int presses, int releases) {
  send_button_report(link, kDaemonAddress, kControlUnit, press, presses);
  send_button_report(link, kDaemonAddress, kControlUnit, kButtonRelease, releases);
}

// The focus point the camera reported, or the centre when it reports none.
double focus_or_centre(double reported) {
  return reported == 0.0 ? 0.5 : reported;
}

}  // namespace

void CameraOperations::set_camera_mode(int mode) {
  if (mode != 0 && mode != 1) return;
  log_line(mode == 1 ? "set mode video\n" : "set mode photo\n");
  send_command(link_, {kControlUnit, kCameraUnit, kCameraSettingsSet, kCameraModeId},
               {static_cast<std::uint8_t>(mode)});
}

void CameraOperations::set_video_resolution(int width, int height, int fps) {
  log_line("set video resolution %dx%d@%d\n", width, height, fps);
  const std::uint8_t size = video_size_code(width, height);
  const std::uint8_t rate = code_of(kFrameRates, fps);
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
  send_button_report(link_, kControlUnit, kGimbalUnit, kButtonRelease);
  send_button_report(link_, kControlUnit, kCameraUnit, kButtonRelease);
  request_media_listing();
}

void CameraOperations::set_ev(double ev) {
  log_line("set EV %1.1f\n", ev);
  if (const auto code = ev_code(ev)) send_command(link_, camera_setting(kEvId), {*code});
}

void CameraOperations::set_iso(int iso) {
  log_line("set iso %d\n", iso);
  send_command(link_, camera_setting(kIsoId), {code_of(kIsoValues, iso)});
}

void CameraOperations::set_shutter(const char* text) {
  log_line("set shutter %s\n", printable(text).c_str());
  const auto code = shutter_code(text);
  send_command(link_, camera_setting(kShutterId), {0x01, code[0], code[1], code[2]});
}

void CameraOperations::set_aperture(float f_number) {
  log_line("set aperture %1.2f\n", static_cast<double>(f_number));
  const std::uint16_t hundredths = aperture_hundredths(f_number);
  send_command(link_, camera_setting(kApertureId), {low_byte(hundredths), high_byte(hundredths)});
}

void CameraOperations::set_image_mode(const char* text) {
  log_line("set image mode %s\n", printable(text).c_str());
  if (const auto mode = code_of(kImageModes, text))
    send_command(link_, camera_setting(kImageModeId), {*mode, 0x00});
}

void CameraOperations::set_focus_type(int type) {
  switch (type) {
    case 0: set_manual_focus_type(); break;
    case 1: set_autofocus_type(false); break;
    case 2: set_autofocus_type(true); break;
    default: break;
  }
}

void CameraOperations::set_manual_focus_type() {
  if (load_relaxed(records_.hud_record().autofocus_active) == 0) return;
  log_line("set focus type MF\n");
  send_command(link_, camera_setting(kFocusTypeId), {0x00});
}

void CameraOperations::set_autofocus_type(bool unlimited) {
  HudRecord& hud = records_.hud_record();
  if (unlimited) {
    log_line("set focus type AF unlim\n");
    store_relaxed(hud.focus_mode, 1);
  } else {
    log_line("set focus type AF\n");
    store_relaxed(hud.focus_point_x, focus_or_centre(load_relaxed(hud.camera_focus_x)));
    store_relaxed(hud.focus_point_y, focus_or_centre(load_relaxed(hud.camera_focus_y)));
    store_relaxed(hud.focus_mode, 0);
  }
  send_command(link_, camera_setting(kFocusTypeId), {0x01});
  send_command(link_, camera_setting(kAutofocusRangeId), {static_cast<std::uint8_t>(unlimited ? 1 : 0)});
}

void CameraOperations::set_focus_point(float x, float y) {
  log_line("set focus point %f,%f\n", static_cast<double>(x), static_cast<double>(y));
  std::uint8_t payload[8];
  append_float(payload, x);
  append_float(payload + 4, y);
  send_command(link_, camera_setting(kFocusPointId), payload);
}

void CameraOperations::set_manual_focus(double percent) {
  const int range = camera_.focus_range_max.load(std::memory_order_relaxed);
  if (range == 0) return;
  const int position = truncated_position(range * 0.01 * percent);
  log_line("set manual focus %d (%1.0f%%)\n", position, percent);
  send_command(link_, camera_setting(kManualFocusId), {low_byte(position), high_byte(position)});
}

void CameraOperations::set_digital_zoom(int position) {
  position = std::clamp(position, 0, kMaxDigitalZoom);
  if (motion_.digital_zoom_level.exchange(position, std::memory_order_relaxed) == position) return;
  send_command(link_, camera_setting(kDigitalZoomId),
               {0x09, 0x00, 0x00, static_cast<std::uint8_t>(position + 100), 0x00}, 3);
}

void CameraOperations::move_optical_zoom(int direction) {
  motion_.optical_zoom_direction.store(direction, std::memory_order_relaxed);
  out_line("optical zoom %d\n", direction);
  const CommandAddress zoom = camera_setting(kOpticalZoomId);
  if (direction > 0) {
    send_command(link_, zoom, {0x01, 0x48, 0x01, 0x00});
  } else if (direction < 0) {
    send_command(link_, zoom, {0x01, 0x48, 0x00, 0x00});
  } else {
    send_command(link_, zoom, {0x00, 0x48, 0x00, 0x00});
    send_command(link_, zoom, {0xFF, 0x48, 0x00, 0x00});
  }
}

void CameraOperations::camera_power(const char* text) {
  if (const auto action = code_of(kPowerActions, text)) {
    send_command(link_, {kDaemonAddress, kControlUnit, kPowerSet, kPowerId}, {*action});
  }
}

void CameraOperations::set_camera_date_time(int hour, int minute, int second, int day, int month, int year) {
  send_command(link_, camera_setting(kDateTimeId),
               {low_byte(year), high_byte(year), low_byte(month), low_byte(day), low_byte(hour),
                low_byte(minute), low_byte(second)});
}

void CameraOperations::reset_camera() {
  send_command(link_, camera_setting(kResetId), {0x00});
}

}  // namespace qbx
