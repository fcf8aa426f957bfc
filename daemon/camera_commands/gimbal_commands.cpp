#include "daemon/camera_commands/gimbal_commands.h"

#include <cstdint>
#include <string_view>

#include "common/log.h"
#include "common/named_entry.h"
#include "common/printable_text.h"
#include "daemon/camera_commands/gimbal_and_button_packets.h"

namespace qbx {
namespace {

constexpr CommandAddress kRollTrim = {kDaemonUnit, kGimbalUnit, kGimbalSet, 0x07};
constexpr CommandAddress kCalibrationStart = {kHandleUnit, kGimbalUnit, kGimbalSet, 0x01, 0x20};
constexpr CommandAddress kCalibration = {kDaemonUnit, kGimbalUnit, kGimbalSet, 0x08};

enum Position { kNormal = 0, kSelfie = 1 };

// The horizon commands: a step of the roll trim, or back to level.
struct RollTrim {
  std::string_view name;
  const char* log;
  std::uint8_t step;
};
constexpr RollTrim kRollTrims[] = {
    {"cw", "roll horizont clockwise\n", 0xFD},
    {"ccw", "roll horizont contr-clockwise\n", 0x03},
    {"zero", "roll horizont to zero\n", 0x00},
};

struct SceneMode {
  std::string_view name;
  std::uint8_t mode;
};
constexpr SceneMode kSceneModes[] = {{"walk", 0x00}, {"sport", 0x02}, {"wearable", 0x03}};

// The "zoom" param, read as a number: these select a special meaning, any
// other value means an absolute level.
enum ZoomRequest { kZoomStep = -1, kZoomSpeed = -2, kOpticalZoom = -3 };
// A zoom step or speed that crosses all the levels at once goes no further
// than the end; held there, it can be added to a level without overflowing.
constexpr int kMaxZoomLevel = CameraOperations::kMaxDigitalZoom;

int angle_of(const char* text) {
  return decimal_integer(text, Gimbal::kMinAngle, Gimbal::kMaxAngle);
}
int speed_of(const char* text) {
  return decimal_integer(text, -Gimbal::kMaxSpeed, Gimbal::kMaxSpeed);
}

}  // namespace

void GimbalCommands::horizon(const JsonCommand& command) {
  const std::string_view param = command.param();
  if (const RollTrim* trim = find_named(kRollTrims, param)) {
    log_line("%s", trim->log);
    send_command(link_, kRollTrim, {trim->step});
  } else if (param == "calibrate") {
    calibrate_horizon();
  }
}

void GimbalCommands::calibrate_horizon() {
  log_line("full calibrate\n");
  send_command(link_, kRollTrim, {0x00});
  send_command(link_, kCalibrationStart, {0x00, 0x04, 0x00, 0x04, 0x00, 0x04, 0x80, 0x00});
  send_command(link_, kCalibration, {});
}

// "normal" and "selfie" each pass through the other position first.
void GimbalCommands::position(const JsonCommand& command) {
  const std::string_view param = command.param();
  if (param == "move") {
    gimbal_.set_gimbal_angle(angle_of(command.value1()), angle_of(command.value2()));
  } else if (param == "moverel") {
    move_relative(speed_of(command.value1()), speed_of(command.value2()));
  } else if (param == "normal") {
    log_line("set position normal\n");
    gimbal_.set_camera_position(kSelfie);
    gimbal_.set_camera_position(kNormal);
  } else if (param == "selfie") {
    log_line("set position selfie\n");
    gimbal_.set_camera_position(kNormal);
    gimbal_.set_camera_position(kSelfie);
  }
}

// A relative move releases the speed stream that an angle paused; a zero
// move pauses it again.
void GimbalCommands::move_relative(int pan, int tilt) {
  motion_.speed_stream_paused.store(false, std::memory_order_relaxed);
  gimbal_.set_gimbal_speed(pan, -tilt);
  if (pan == 0 && tilt == 0) motion_.speed_stream_paused.store(true, std::memory_order_relaxed);
}

void GimbalCommands::zoom(const JsonCommand& command) {
  const char* value = command.value1();
  switch (decimal_integer(command.param())) {
    case kZoomStep:
      operations_.set_digital_zoom(motion_.digital_zoom_level.load(std::memory_order_relaxed) +
                                   decimal_integer(value, -kMaxZoomLevel, kMaxZoomLevel));
      break;
    // The control loop adds the speed to the level every third pass.
    case kZoomSpeed:
      motion_.digital_zoom_speed.store(decimal_integer(value, -kMaxZoomLevel, kMaxZoomLevel),
                                       std::memory_order_relaxed);
      break;
    // Only the direction's sign counts.
    case kOpticalZoom: operations_.move_optical_zoom(decimal_integer(value)); break;
    default: operations_.set_digital_zoom(decimal_integer(value, 0, kMaxZoomLevel)); break;
  }
}

void GimbalCommands::orientation(const JsonCommand& command) {
  const std::string_view param = command.param();
  if (param == "lock") {
    log_line("set orientation lock\n");
    gimbal_.set_orientation_lock(1);
  } else if (param == "unlock") {
    log_line("set orientation unlock\n");
    gimbal_.set_orientation_lock(0);
  }
}

void GimbalCommands::scene_mode(const JsonCommand& command) {
  const SceneMode* mode = find_named(kSceneModes, command.param());
  if (mode == nullptr) return;
  log_line("set scene mode %s\n", printable(command.param()).c_str());
  send_gimbal_parameter(link_, GimbalParameter::SceneMode, mode->mode);
}

void GimbalCommands::pitch(const JsonCommand& command) {
  const std::string_view param = command.param();
  if (param == "lock") {
    log_line("set pitch lock\n");
    send_gimbal_parameter(link_, GimbalParameter::PitchLock, 0x01);
  } else if (param == "unlock") {
    log_line("set pitch unlock\n");
    send_gimbal_parameter(link_, GimbalParameter::PitchLock, 0x00);
  }
}

void GimbalCommands::zoom_adjusted_smooth_track(const JsonCommand& command) {
  const int value = decimal_integer(command.value1());
  log_line("set Zoom Adjusted Smoothtrack to %d\n", value);
  send_gimbal_parameter(link_, GimbalParameter::ZoomAdjustedSmoothTrack,
                        static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace qbx
