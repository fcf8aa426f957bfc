// The gimbal commands over the real packet link on loopback; the test stands
// where packetpump would and reads every datagram the daemon sends.
#include "daemon/camera/gimbal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/camera_packets.h"
#include "tests/support/fake_clock.h"
#include "tests/support/operations_rig.h"

namespace qbx {
namespace {

using test::datagrams;
using test::OperationsRig;
using test::Sent;

constexpr std::int32_t kNow = 4711;
constexpr std::int32_t kNever = 0;  // last_gimbal_command_ms before any command

constexpr const char* kSpeed = "02 04 40 04 0C";
constexpr const char* kAngle = "02 04 40 04 0A";
constexpr const char* kButton = "02 09 40 01 01";
constexpr const char* kStop = "00 00 00 00 00 00 90";
constexpr const char* kUnlockA = "00 00 00 00 0A 00 00 00 00 00";
constexpr const char* kUnlockB = "00 00 00 00 00 00 00 00 00 00";

// A gimbal on a fresh link whose peer is the test's socket.
struct GimbalRig : OperationsRig {
  test::FakeClock clock{kNow};
  Gimbal gimbal{link, records, motion, operations, clock};
};

struct GimbalCase {
  const char* name;
  std::function<void(GimbalRig&)> given = {};  // may send; those packets are not the case's
  std::function<void(Gimbal&)> action;
  std::vector<Sent> packets = {};
  const char* log = "";
  const char* printed = "";
  std::function<void(const GimbalRig&)> then = {};
};

// The motion state a case expects, field by field.
void expect_motion(const GimbalRig& rig, bool paused, int pan, int tilt, std::int32_t last_command_ms) {
  EXPECT_EQ(rig.motion.speed_stream_paused.load(), paused) << "speed_stream_paused";
  EXPECT_EQ(rig.motion.pan_speed.load(), pan) << "pan_speed";
  EXPECT_EQ(rig.motion.tilt_speed.load(), tilt) << "tilt_speed";
  EXPECT_EQ(rig.motion.last_gimbal_command_ms.load(), last_command_ms) << "last_gimbal_command_ms";
}

void moving(GimbalRig& rig) {
  rig.gimbal.set_gimbal_speed(100, -50);
}

// A viewer's speed 50,0; the clock moves on after it.
void viewer_moving(GimbalRig& rig) {
  rig.gimbal.gimbal_command(1, 50, 0);
  rig.clock.advance(10);
}

const std::vector<GimbalCase>& gimbal_cases() {
  static const std::vector<GimbalCase> cases = {
      {.name = "viewer speed 50,0 only sets the speed in force",
       .action = [](auto& g) { g.gimbal_command(1, 50, 0); },
       .then =
           [](const auto& rig) {
             expect_motion(rig, false, 50, 0, kNever);
             EXPECT_EQ(rig.motion.viewer_pan_speed.load(), 50);
             EXPECT_EQ(rig.motion.viewer_tilt_speed.load(), 0);
           }},
      {.name = "speed packet after a viewer speed 50,0",
       .given = viewer_moving,
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .packets = {{kSpeed, "32 00 00 00 00 00 90"}},
       .then = [](const auto& rig) { expect_motion(rig, false, 50, 0, kNow + 10); }},
      {.name = "speed packet with the pan inverted",
       .given =
           [](auto& rig) {
             rig.records.config_record().rc_input_inverse_pan = 1;
             rig.gimbal.gimbal_command(1, 50, 0);
           },
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .packets = {{kSpeed, "CE FF 00 00 00 00 90"}}},
      {.name = "speed packet with the tilt inverted",
       .given =
           [](auto& rig) {
             rig.records.config_record().rc_input_inverse_tilt = 1;
             rig.gimbal.gimbal_command(1, 10, -30);
           },
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .packets = {{kSpeed, "0A 00 00 00 1E 00 90"}}},
      {.name = "speed packet at the joystick's limits",
       .given = [](auto& rig) { rig.gimbal.set_gimbal_speed(-4000, 4000); },
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .packets = {{kSpeed, "60 F0 00 00 A0 0F 90"}}},
      {.name = "speeds beyond the field with both axes inverted turn round at its ends",
       .given =
           [](auto& rig) {
             rig.records.config_record().rc_input_inverse_pan = 1;
             rig.records.config_record().rc_input_inverse_tilt = 1;
             rig.gimbal.set_gimbal_speed(-2147483647 - 1, 40000);
           },
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .packets = {{kSpeed, "FF 7F 00 00 01 80 90"}},
       .then = [](const auto& rig) { expect_motion(rig, false, -32767, 32767, kNow); }},
      {.name = "no speed packet while the stream is paused",
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNever); }},
      {.name = "viewer speed 0,0 after 50,0 stops once",
       .given = viewer_moving,
       .action = [](auto& g) { g.gimbal_command(1, 0, 0); },
       .packets = {{kSpeed, kStop}},
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNow + 10); }},
      {.name = "a second viewer speed 0,0 sends nothing",
       .given =
           [](auto& rig) {
             rig.gimbal.gimbal_command(1, 50, 0);
             rig.gimbal.gimbal_command(1, 0, 0);
             rig.clock.advance(10);
           },
       .action = [](auto& g) { g.gimbal_command(1, 0, 0); },
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNow); }},
      {.name = "viewer speed -10 against an RC speed 10 leaves the stream running",
       .given = [](auto& rig) { rig.motion.rc_pan_speed = 10; },
       .action = [](auto& g) { g.gimbal_command(1, -10, 0); },
       .then =
           [](const auto& rig) {
             expect_motion(rig, false, 0, 0, kNever);
             EXPECT_EQ(rig.motion.viewer_pan_speed.load(), -10);
           }},
      {.name = "viewer speeds add to the RC speeds",
       .given =
           [](auto& rig) {
             rig.motion.rc_pan_speed = 10;
             rig.motion.rc_tilt_speed = 20;
           },
       .action = [](auto& g) { g.gimbal_command(1, 5, -5); },
       .then = [](const auto& rig) { expect_motion(rig, false, 15, 15, kNever); }},
      // The speed field is 16 bits: a sum beyond it is held at its end, and
      // the end one short of the lowest value, so that an inverted axis
      // still turns round.
      {.name = "viewer speed at the field's end plus an RC speed holds at the end",
       .given =
           [](auto& rig) {
             rig.motion.rc_pan_speed = 10;
             rig.motion.rc_tilt_speed = -10;
             rig.gimbal.gimbal_command(1, 32767, -32768);
           },
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .packets = {{kSpeed, "FF 7F 00 00 01 80 90"}},
       .then = [](const auto& rig) { expect_motion(rig, false, 32767, -32767, kNow); }},
      {.name = "viewer speed at the lowest value with the pan inverted turns round",
       .given =
           [](auto& rig) {
             rig.records.config_record().rc_input_inverse_pan = 1;
             rig.gimbal.gimbal_command(1, -32768, 0);
           },
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .packets = {{kSpeed, "FF 7F 00 00 00 00 90"}}},
      {.name = "viewer speed against an RC speed at the end of int",
       .given =
           [](auto& rig) {
             rig.motion.rc_pan_speed = 2147483647;
             rig.gimbal.gimbal_command(1, 32767, 0);
           },
       .action = [](auto& g) { g.send_gimbal_speed(); },
       .packets = {{kSpeed, "FF 7F 00 00 00 00 90"}}},
      {.name = "viewer speed 0,0 while the RC moves pauses without a stop",
       .given = [](auto& rig) { rig.motion.rc_pan_speed = 30; },
       .action = [](auto& g) { g.gimbal_command(1, 0, 0); },
       .then = [](const auto& rig) { expect_motion(rig, true, 30, 0, kNever); }},
      {.name = "viewer angle 300,-200",
       .given = viewer_moving,
       .action = [](auto& g) { g.gimbal_command(0, 300, -200); },
       .packets = {{kAngle, "2C 01 00 00 38 FF 64 00 E0 04"}},
       .then = [](const auto& rig) { expect_motion(rig, true, 50, 0, kNow + 10); }},
      {.name = "viewer zoom step +5 at 100 stays at 100",
       .given = [](auto& rig) { rig.motion.digital_zoom_level = 100; },
       .action = [](auto& g) { g.gimbal_command(2, -1, 5); },
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.digital_zoom_level.load(), 100); }},
      {.name = "viewer zoom step +5 at 20",
       .given = [](auto& rig) { rig.motion.digital_zoom_level = 20; },
       .action = [](auto& g) { g.gimbal_command(2, -1, 5); },
       .packets = {{"02 01 40 02 34", "09 00 00 7D 00", 3}},
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.digital_zoom_level.load(), 25); }},
      {.name = "viewer zoom speed",
       .action = [](auto& g) { g.gimbal_command(2, -2, 7); },
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.digital_zoom_speed.load(), 7); }},
      {.name = "viewer optical zoom out",
       .action = [](auto& g) { g.gimbal_command(2, -3, -1); },
       .packets = {{"02 01 40 02 B8", "01 48 00 00"}},
       .printed = "optical zoom -1\n",
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.optical_zoom_direction.load(), -1); }},
      {.name = "viewer zoom level 60",
       .action = [](auto& g) { g.gimbal_command(2, 0, 60); },
       .packets = {{"02 01 40 02 34", "09 00 00 A0 00", 3}},
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.digital_zoom_level.load(), 60); }},
      {.name = "viewer command of kind 3 does nothing",
       .given = viewer_moving,
       .action = [](auto& g) { g.gimbal_command(3, 300, 300); },
       .then = [](const auto& rig) { expect_motion(rig, false, 50, 0, kNever); }},

      {.name = "speed 0,0 while paused sends nothing",
       .action = [](auto& g) { g.set_gimbal_speed(0, 0); },
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNever); }},
      {.name = "a non-zero speed starts the stream without a packet",
       .action = [](auto& g) { g.set_gimbal_speed(100, -50); },
       .then = [](const auto& rig) { expect_motion(rig, false, 100, -50, kNever); }},
      {.name = "speed 0,0 while moving stops",
       .given = moving,
       .action = [](auto& g) { g.set_gimbal_speed(0, 0); },
       .packets = {{kSpeed, kStop}},
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNow); }},
      {.name = "the speed in force again changes nothing",
       .given =
           [](auto& rig) {
             moving(rig);
             rig.motion.speed_stream_paused = true;
           },
       .action = [](auto& g) { g.set_gimbal_speed(100, -50); },
       .then = [](const auto& rig) { expect_motion(rig, true, 100, -50, kNever); }},

      {.name = "position normal",
       .action = [](auto& g) { g.set_camera_position(0); },
       .packets = {{kButton, "00 00 00 00 01 91 00 00 00 90"}},
       .log = "Set position normal\n"},
      {.name = "position selfie",
       .action = [](auto& g) { g.set_camera_position(1); },
       .packets = {{kButton, "00 00 00 00 10 91 00 00 00 81"}},
       .log = "Set position selfie\n"},
      {.name = "position 2 does nothing", .action = [](auto& g) { g.set_camera_position(2); }},

      {.name = "orientation lock",
       .action = [](auto& g) { g.set_orientation_lock(1); },
       .packets = {{kButton, "00 00 00 00 02 91 00 00 00 93"}},
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNever); }},
      {.name = "orientation lock while moving stops first",
       .given = moving,
       .action = [](auto& g) { g.set_orientation_lock(1); },
       .packets = {{kSpeed, kStop}, {kButton, "00 00 00 00 02 91 00 00 00 93"}},
       .then = [](const auto& rig) { expect_motion(rig, false, 100, -50, kNow); }},
      {.name = "orientation unlock",
       .action = [](auto& g) { g.set_orientation_lock(0); },
       .packets = {{kButton, kUnlockA}, {kButton, kUnlockB}, {kButton, kUnlockA}, {kButton, kUnlockB}},
       .then = [](const auto& rig) { expect_motion(rig, true, 0, 0, kNever); }},
      {.name = "orientation unlock while moving stops first",
       .given = moving,
       .action = [](auto& g) { g.set_orientation_lock(0); },
       .packets = {{kSpeed, kStop},
                   {kButton, kUnlockA},
                   {kButton, kUnlockB},
                   {kButton, kUnlockA},
                   {kButton, kUnlockB}},
       .then = [](const auto& rig) { expect_motion(rig, false, 100, -50, kNow); }},
  };
  return cases;
}

struct Outcome {
  int first_sequence = 0;
  std::vector<std::string> packets;
  std::string log;
  std::string printed;
};

Outcome run(GimbalRig& rig, const GimbalCase& c) {
  if (c.given) c.given(rig);
  rig.peer.sent_packets();
  Outcome outcome;
  outcome.first_sequence = rig.peer.received();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  c.action(rig.gimbal);
  outcome.printed = testing::internal::GetCapturedStdout();
  outcome.log = testing::internal::GetCapturedStderr();
  outcome.packets = rig.peer.sent_packets();
  return outcome;
}

TEST(Gimbal, CommandsSendTheirPacketsAndChangeTheMotionState) {
  for (const auto& c : gimbal_cases()) {
    SCOPED_TRACE(c.name);
    GimbalRig rig;
    const Outcome outcome = run(rig, c);
    EXPECT_EQ(outcome.packets, datagrams(c.packets, outcome.first_sequence));
    EXPECT_EQ(outcome.log, c.log);
    EXPECT_EQ(outcome.printed, c.printed);
    if (c.then) c.then(rig);
  }
}

TEST(Gimbal, WithTheLinkDownCommandsChangeTheMotionStateButSendNothing) {
  for (const auto& c : gimbal_cases()) {
    SCOPED_TRACE(c.name);
    GimbalRig rig;
    rig.link.set_data_link_up(false);
    const Outcome outcome = run(rig, c);
    EXPECT_EQ(outcome.packets, std::vector<std::string>{});
    EXPECT_EQ(outcome.log, c.log);
    EXPECT_EQ(outcome.printed, c.printed);
    if (c.then) c.then(rig);
  }
}

}  // namespace
}  // namespace qbx
