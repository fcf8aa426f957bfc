// The camera operations over the real packet link on loopback; the test
// stands where packetpump would and reads every datagram the daemon sends.
#include "daemon/camera/camera_operations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/camera_packets.h"
#include "tests/support/operations_rig.h"

namespace qbx {
namespace {

using test::Bytes;
using test::datagram;
using test::datagrams;
using test::hex_text;
using test::OperationsRig;
using test::Sent;

constexpr const char* kRelease = "00 00 00 00 00 91 00 00 00 91";

struct Outcome {
  std::vector<std::string> packets;
  std::string log;
  std::string printed;
};

Outcome run(OperationsRig& rig, const std::function<void(CameraOperations&)>& action) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  action(rig.operations);
  Outcome outcome;
  outcome.printed = testing::internal::GetCapturedStdout();
  outcome.log = testing::internal::GetCapturedStderr();
  outcome.packets = rig.peer.sent_packets();
  return outcome;
}

struct OperationCase {
  const char* name;
  std::function<void(OperationsRig&)> given = {};
  std::function<void(CameraOperations&)> action;
  std::vector<Sent> packets = {};
  const char* log = "";      // standard error
  const char* printed = "";  // standard output
  std::function<void(const OperationsRig&)> then = {};
};

void media_listing_requested(const OperationsRig& rig) {
  EXPECT_GT(rig.media.requests, 0) << "media listing refresh";
}

const std::vector<OperationCase>& operation_cases() {
  static const std::vector<OperationCase> cases = {
      {.name = "camera mode photo",
       .action = [](auto& op) { op.set_camera_mode(0); },
       .packets = {{"09 01 40 02 10", "00"}},
       .log = "set mode photo\n"},
      {.name = "camera mode video",
       .action = [](auto& op) { op.set_camera_mode(1); },
       .packets = {{"09 01 40 02 10", "01"}},
       .log = "set mode video\n"},
      {.name = "camera mode 2 does nothing", .action = [](auto& op) { op.set_camera_mode(2); }},

      {.name = "video 1280x720@24",
       .action = [](auto& op) { op.set_video_resolution(1280, 720, 24); },
       .packets = {{"02 01 40 02 18", "04 01 00 00 00"}, {"02 01 40 02 AF", "04 01"}},
       .log = "set video resolution 1280x720@24\n"},
      {.name = "video 1920x1080@30",
       .action = [](auto& op) { op.set_video_resolution(1920, 1080, 30); },
       .packets = {{"02 01 40 02 18", "0A 03 00 00 00"}, {"02 01 40 02 AF", "0A 03"}},
       .log = "set video resolution 1920x1080@30\n"},
      {.name = "video 2704x1520@25",
       .action = [](auto& op) { op.set_video_resolution(2704, 1520, 25); },
       .packets = {{"02 01 40 02 18", "18 02 00 00 00"}, {"02 01 40 02 AF", "18 02"}},
       .log = "set video resolution 2704x1520@25\n"},
      {.name = "video 3840x2160@48",
       .action = [](auto& op) { op.set_video_resolution(3840, 2160, 48); },
       .packets = {{"02 01 40 02 18", "10 04 00 00 00"}, {"02 01 40 02 AF", "10 04"}},
       .log = "set video resolution 3840x2160@48\n"},
      {.name = "video 4096x2160@50",
       .action = [](auto& op) { op.set_video_resolution(4096, 2160, 50); },
       .packets = {{"02 01 40 02 18", "16 05 00 00 00"}, {"02 01 40 02 AF", "16 05"}},
       .log = "set video resolution 4096x2160@50\n"},
      {.name = "video 1920x1080@60",
       .action = [](auto& op) { op.set_video_resolution(1920, 1080, 60); },
       .packets = {{"02 01 40 02 18", "0A 06 00 00 00"}, {"02 01 40 02 AF", "0A 06"}},
       .log = "set video resolution 1920x1080@60\n"},
      {.name = "video 1280x720@120",
       .action = [](auto& op) { op.set_video_resolution(1280, 720, 120); },
       .packets = {{"02 01 40 02 18", "04 07 00 00 00"}, {"02 01 40 02 AF", "04 07"}},
       .log = "set video resolution 1280x720@120\n"},
      {.name = "video 640x480@15 goes out as code 0",
       .action = [](auto& op) { op.set_video_resolution(640, 480, 15); },
       .packets = {{"02 01 40 02 18", "00 00 00 00 00"}, {"02 01 40 02 AF", "00 00"}},
       .log = "set video resolution 640x480@15\n"},
      {.name = "video 1080x1920 (turned) is no known size",
       .action = [](auto& op) { op.set_video_resolution(1080, 1920, 30); },
       .packets = {{"02 01 40 02 18", "00 03 00 00 00"}, {"02 01 40 02 AF", "00 03"}},
       .log = "set video resolution 1080x1920@30\n"},

      {.name = "record start in video mode",
       .given = [](auto& rig) { rig.hud.camera_work_mode = 1; },
       .action = [](auto& op) { op.set_recording(1); },
       .packets = {{"02 09 40 01 01", "0C 00 00 00 00 91 00 00 00 9D", 2}, {"02 09 40 01 01", kRelease, 2}},
       .log = "record start\n",
       .then = media_listing_requested},
      {.name = "record start from photo mode switches to video first",
       .action = [](auto& op) { op.set_recording(1); },
       .packets = {{"09 01 40 02 10", "01"},
                   {"02 09 40 01 01", "0C 00 00 00 00 91 00 00 00 9D", 2},
                   {"02 09 40 01 01", kRelease, 2}},
       .log = "set mode video\nrecord start\n",
       .then = media_listing_requested},
      {.name = "record stop",
       .given = [](auto& rig) { rig.hud.camera_work_mode = 1; },
       .action = [](auto& op) { op.set_recording(0); },
       .packets = {{"02 09 40 01 01", "04 00 00 00 00 91 00 00 00 95", 2}, {"02 09 40 01 01", kRelease, 1}},
       .log = "record stop\n",
       .then = media_listing_requested},

      {.name = "photo format RAW",
       .action = [](auto& op) { op.set_photo_format(0); },
       .packets = {{"02 01 40 02 16", "00"}},
       .log = "set shot mode RAW\n"},
      {.name = "photo format JPG",
       .action = [](auto& op) { op.set_photo_format(1); },
       .packets = {{"02 01 40 02 16", "01"}},
       .log = "set shot mode JPG\n"},
      {.name = "photo format JPG+RAW",
       .action = [](auto& op) { op.set_photo_format(2); },
       .packets = {{"02 01 40 02 16", "02"}},
       .log = "set shot mode JPG+RAW\n"},
      {.name = "photo format 3 does nothing", .action = [](auto& op) { op.set_photo_format(3); }},

      {.name = "stop interval shooting",
       .action = [](auto& op) { op.stop_interval_shooting(); },
       .packets = {{"02 09 40 01 01", "10 00 00 00 00 91 00 00 00 81", 2}, {"02 09 40 01 01", kRelease, 2}},
       .log = "stop interval shoting\n",
       .then = media_listing_requested},
      {.name = "shot in photo mode",
       .action = [](auto& op) { op.shoot_photo(); },
       .packets = {{"02 09 40 01 01", "30 00 00 00 00 91 00 01 00 A0", 2}, {"02 09 40 01 01", kRelease, 2}},
       .log = "shot\n"},
      {.name = "shot from video mode switches to photo first",
       .given = [](auto& rig) { rig.hud.camera_work_mode = 1; },
       .action = [](auto& op) { op.shoot_photo(); },
       .packets = {{"09 01 40 02 10", "00"},
                   {"02 09 40 01 01", "30 00 00 00 00 91 00 01 00 A0", 2},
                   {"02 09 40 01 01", kRelease, 2}},
       .log = "set mode photo\nshot\n"},
      {.name = "shot while interval shooting stops the interval shooting",
       .given = [](auto& rig) { rig.camera.interval_shooting_active = true; },
       .action = [](auto& op) { op.shoot_photo(); },
       .packets = {{"02 09 40 01 01", "10 00 00 00 00 91 00 00 00 81", 2}, {"02 09 40 01 01", kRelease, 2}},
       .log = "stop interval shoting\n",
       .then = media_listing_requested},
      {.name = "shot in mode 0 submode 3 has no press",
       .given = [](auto& rig) { rig.camera.shot_submode = 3; },
       .action = [](auto& op) { op.shoot_photo(); },
       .log = "shot\n"},
      {.name = "stop shot",
       .action = [](auto& op) { op.stop_shot(); },
       .packets = {{"09 04 40 01 01", kRelease}, {"09 01 40 01 01", kRelease}},
       .log = "stop shot\n",
       .then = media_listing_requested},

      {.name = "EV 0.5 is no step", .action = [](auto& op) { op.set_ev(0.5); }, .log = "set EV 0.5\n"},
      {.name = "EV 1.69 prints like 1.7 but is no step",
       .action = [](auto& op) { op.set_ev(1.69); },
       .log = "set EV 1.7\n"},
      {.name = "EV -2.3",
       .action = [](auto& op) { op.set_ev(-2.3); },
       .packets = {{"02 01 40 02 2E", "09"}},
       .log = "set EV -2.3\n"},
      {.name = "EV -3",
       .action = [](auto& op) { op.set_ev(-3); },
       .packets = {{"02 01 40 02 2E", "07"}},
       .log = "set EV -3.0\n"},
      {.name = "EV -0.7",
       .action = [](auto& op) { op.set_ev(-0.7); },
       .packets = {{"02 01 40 02 2E", "0E"}},
       .log = "set EV -0.7\n"},
      {.name = "EV 0",
       .action = [](auto& op) { op.set_ev(0); },
       .packets = {{"02 01 40 02 2E", "10"}},
       .log = "set EV 0.0\n"},
      {.name = "EV 0.3",
       .action = [](auto& op) { op.set_ev(0.3); },
       .packets = {{"02 01 40 02 2E", "11"}},
       .log = "set EV 0.3\n"},
      {.name = "EV 2.7",
       .action = [](auto& op) { op.set_ev(2.7); },
       .packets = {{"02 01 40 02 2E", "18"}},
       .log = "set EV 2.7\n"},
      {.name = "EV 3",
       .action = [](auto& op) { op.set_ev(3); },
       .packets = {{"02 01 40 02 2E", "19"}},
       .log = "set EV 3.0\n"},

      {.name = "ISO 100",
       .action = [](auto& op) { op.set_iso(100); },
       .packets = {{"02 01 40 02 2A", "03"}},
       .log = "set iso 100\n"},
      {.name = "ISO 800",
       .action = [](auto& op) { op.set_iso(800); },
       .packets = {{"02 01 40 02 2A", "06"}},
       .log = "set iso 800\n"},
      {.name = "ISO 6400",
       .action = [](auto& op) { op.set_iso(6400); },
       .packets = {{"02 01 40 02 2A", "09"}},
       .log = "set iso 6400\n"},
      {.name = "ISO 12800 goes out as code 0",
       .action = [](auto& op) { op.set_iso(12800); },
       .packets = {{"02 01 40 02 2A", "00"}},
       .log = "set iso 12800\n"},
      {.name = "ISO auto",
       .action = [](auto& op) { op.set_iso(0); },
       .packets = {{"02 01 40 02 2A", "00"}},
       .log = "set iso 0\n"},

      {.name = "shutter 1/1000",
       .action = [](auto& op) { op.set_shutter("1000"); },
       .packets = {{"02 01 40 02 28", "01 E8 83 00"}},
       .log = "set shutter 1000\n"},
      {.name = "shutter 30 s",
       .action = [](auto& op) { op.set_shutter("30s"); },
       .packets = {{"02 01 40 02 28", "01 1E 00 00"}},
       .log = "set shutter 30s\n"},
      {.name = "shutter 3.2 s",
       .action = [](auto& op) { op.set_shutter("3.2s"); },
       .packets = {{"02 01 40 02 28", "01 03 00 02"}},
       .log = "set shutter 3.2s\n"},
      {.name = "shutter 1.3 s",
       .action = [](auto& op) { op.set_shutter("1.3s"); },
       .packets = {{"02 01 40 02 28", "01 01 00 03"}},
       .log = "set shutter 1.3s\n"},
      {.name = "shutter 1/1.25",
       .action = [](auto& op) { op.set_shutter("1.25"); },
       .packets = {{"02 01 40 02 28", "01 01 80 19"}},
       .log = "set shutter 1.25\n"},
      {.name = "shutter 1/1.67",
       .action = [](auto& op) { op.set_shutter("1.67"); },
       .packets = {{"02 01 40 02 28", "01 01 80 43"}},
       .log = "set shutter 1.67\n"},
      {.name = "shutter 1/12.5",
       .action = [](auto& op) { op.set_shutter("12.5"); },
       .packets = {{"02 01 40 02 28", "01 0C 80 05"}},
       .log = "set shutter 12.5\n"},
      {.name = "shutter 1/8000",
       .action = [](auto& op) { op.set_shutter("8000"); },
       .packets = {{"02 01 40 02 28", "01 40 9F 00"}},
       .log = "set shutter 8000\n"},
      {.name = "shutter 1/1000 written as a fraction is unknown",
       .action = [](auto& op) { op.set_shutter("1/1000"); },
       .packets = {{"02 01 40 02 28", "01 00 00 00"}},
       .log = "set shutter 1/1000\n"},
      {.name = "shutter 35 s is not listed",
       .action = [](auto& op) { op.set_shutter("35s"); },
       .packets = {{"02 01 40 02 28", "01 00 00 00"}},
       .log = "set shutter 35s\n"},
      {.name = "shutter empty text",
       .action = [](auto& op) { op.set_shutter(""); },
       .packets = {{"02 01 40 02 28", "01 00 00 00"}},
       .log = "set shutter \n"},

      {.name = "aperture 2.8",
       .action = [](auto& op) { op.set_aperture(2.8f); },
       .packets = {{"02 01 40 02 26", "18 01"}},
       .log = "set aperture 2.80\n"},
      {.name = "aperture 1.7",
       .action = [](auto& op) { op.set_aperture(1.7f); },
       .packets = {{"02 01 40 02 26", "AA 00"}},
       .log = "set aperture 1.70\n"},
      {.name = "aperture 16",
       .action = [](auto& op) { op.set_aperture(16.0f); },
       .packets = {{"02 01 40 02 26", "40 06"}},
       .log = "set aperture 16.00\n"},

      {.name = "image mode auto",
       .action = [](auto& op) { op.set_image_mode("auto"); },
       .packets = {{"02 01 40 02 1E", "01 00"}},
       .log = "set image mode auto\n"},
      {.name = "image mode shutter",
       .action = [](auto& op) { op.set_image_mode("shutter"); },
       .packets = {{"02 01 40 02 1E", "02 00"}},
       .log = "set image mode shutter\n"},
      {.name = "image mode aperture",
       .action = [](auto& op) { op.set_image_mode("aperture"); },
       .packets = {{"02 01 40 02 1E", "03 00"}},
       .log = "set image mode aperture\n"},
      {.name = "image mode manual",
       .action = [](auto& op) { op.set_image_mode("manual"); },
       .packets = {{"02 01 40 02 1E", "04 00"}},
       .log = "set image mode manual\n"},
      {.name = "image mode Auto (case matters) only logs",
       .action = [](auto& op) { op.set_image_mode("Auto"); },
       .log = "set image mode Auto\n"},

      {.name = "focus type MF while autofocus is active",
       .given = [](auto& rig) { rig.hud.autofocus_active = 1; },
       .action = [](auto& op) { op.set_focus_type(0); },
       .packets = {{"02 01 40 02 24", "00"}},
       .log = "set focus type MF\n"},
      {.name = "focus type MF while autofocus is inactive does nothing",
       .action = [](auto& op) { op.set_focus_type(0); }},
      {.name = "focus type AF takes the camera's focus point, centred where it is 0",
       .given =
           [](auto& rig) {
             rig.hud.camera_focus_x = 0.25;
             rig.hud.focus_mode = 1;
           },
       .action = [](auto& op) { op.set_focus_type(1); },
       .packets = {{"02 01 40 02 24", "01"}, {"02 01 40 02 FA", "00"}},
       .log = "set focus type AF\n",
       .then =
           [](const auto& rig) {
             EXPECT_EQ(rig.hud.focus_point_x, 0.25);
             EXPECT_EQ(rig.hud.focus_point_y, 0.5);
             EXPECT_EQ(rig.hud.focus_mode, 0);
           }},
      {.name = "focus type AF unlim",
       .given = [](auto& rig) { rig.hud.focus_point_x = 0.1; },
       .action = [](auto& op) { op.set_focus_type(2); },
       .packets = {{"02 01 40 02 24", "01"}, {"02 01 40 02 FA", "01"}},
       .log = "set focus type AF unlim\n",
       .then =
           [](const auto& rig) {
             EXPECT_EQ(rig.hud.focus_mode, 1);
             EXPECT_EQ(rig.hud.focus_point_x, 0.1) << "AF unlim keeps the focus point";
           }},
      {.name = "focus type 3 does nothing", .action = [](auto& op) { op.set_focus_type(3); }},
      {.name = "focus point",
       .action = [](auto& op) { op.set_focus_point(0.25f, 0.75f); },
       .packets = {{"02 01 40 02 30", "00 00 80 3E 00 00 40 3F"}},
       .log = "set focus point 0.250000,0.750000\n"},
      {.name = "a focus point x that is no number is not sent",
       .action = [](auto& op) { op.set_focus_point(std::numeric_limits<float>::quiet_NaN(), 0.5f); }},
      {.name = "an infinite focus point y is not sent",
       .action = [](auto& op) { op.set_focus_point(0.5f, -std::numeric_limits<float>::infinity()); }},
      {.name = "manual focus 33.3 % of 1000",
       .given = [](auto& rig) { rig.camera.focus_range_max = 1000; },
       .action = [](auto& op) { op.set_manual_focus(33.3); },
       .packets = {{"02 01 40 02 95", "4D 01"}},
       .log = "set manual focus 333 (33%)\n"},
      {.name = "manual focus 100 % of 1000",
       .given = [](auto& rig) { rig.camera.focus_range_max = 1000; },
       .action = [](auto& op) { op.set_manual_focus(100); },
       .packets = {{"02 01 40 02 95", "E8 03"}},
       .log = "set manual focus 1000 (100%)\n"},
      {.name = "manual focus without a focus range does nothing",
       .action = [](auto& op) { op.set_manual_focus(33.3); }},

      {.name = "digital zoom 40",
       .action = [](auto& op) { op.set_digital_zoom(40); },
       .packets = {{"02 01 40 02 34", "09 00 00 8C 00", 3}},
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.digital_zoom_level.load(), 40); }},
      {.name = "optical zoom in",
       .action = [](auto& op) { op.move_optical_zoom(2); },
       .packets = {{"02 01 40 02 B8", "01 48 01 00"}},
       .printed = "optical zoom 2\n",
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.optical_zoom_direction.load(), 2); }},
      {.name = "optical zoom out",
       .action = [](auto& op) { op.move_optical_zoom(-1); },
       .packets = {{"02 01 40 02 B8", "01 48 00 00"}},
       .printed = "optical zoom -1\n",
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.optical_zoom_direction.load(), -1); }},
      {.name = "optical zoom stop",
       .given = [](auto& rig) { rig.motion.optical_zoom_direction = 1; },
       .action = [](auto& op) { op.move_optical_zoom(0); },
       .packets = {{"02 01 40 02 B8", "00 48 00 00"}, {"02 01 40 02 B8", "FF 48 00 00"}},
       .printed = "optical zoom 0\n",
       .then = [](const auto& rig) { EXPECT_EQ(rig.motion.optical_zoom_direction.load(), 0); }},

      {.name = "power sleep",
       .action = [](auto& op) { op.camera_power("sleep"); },
       .packets = {{"02 09 40 09 51", "01"}}},
      {.name = "power wakeup",
       .action = [](auto& op) { op.camera_power("wakeup"); },
       .packets = {{"02 09 40 09 51", "02"}}},
      {.name = "power restart",
       .action = [](auto& op) { op.camera_power("restart"); },
       .packets = {{"02 09 40 09 51", "03"}}},
      {.name = "power shutdown",
       .action = [](auto& op) { op.camera_power("shutdown"); },
       .packets = {{"02 09 40 09 51", "04"}}},
      {.name = "power reboot is no power action", .action = [](auto& op) { op.camera_power("reboot"); }},

      {.name = "date and time 2023-12-24 13:45:30",
       .action = [](auto& op) { op.set_camera_date_time(13, 45, 30, 24, 12, 2023); },
       .packets = {{"02 01 40 02 54", "E7 07 0C 18 0D 2D 1E"}}},
      {.name = "reset", .action = [](auto& op) { op.reset_camera(); }, .packets = {{"02 01 40 02 78", "00"}}},
  };
  return cases;
}

TEST(CameraOperations, SendTheirPacketsAndWriteTheirLogLines) {
  for (const auto& c : operation_cases()) {
    SCOPED_TRACE(c.name);
    OperationsRig rig;
    if (c.given) c.given(rig);
    const Outcome outcome = run(rig, c.action);
    EXPECT_EQ(outcome.packets, datagrams(c.packets, 0));
    EXPECT_EQ(outcome.log, c.log);
    EXPECT_EQ(outcome.printed, c.printed);
    if (c.then) c.then(rig);
  }
}

TEST(CameraOperations, WithTheLinkDownLogAndChangeStateButSendNothing) {
  for (const auto& c : operation_cases()) {
    SCOPED_TRACE(c.name);
    OperationsRig rig;
    rig.link.set_data_link_up(false);
    if (c.given) c.given(rig);
    const Outcome outcome = run(rig, c.action);
    EXPECT_EQ(outcome.packets, std::vector<std::string>{});
    EXPECT_EQ(outcome.log, c.log);
    EXPECT_EQ(outcome.printed, c.printed);
    if (c.then) c.then(rig);
  }
}

TEST(CameraOperations, TheResetPacketIsExactlyTheCamerasOwn) {
  OperationsRig rig;
  const Outcome outcome = run(rig, [](auto& op) { op.reset_camera(); });
  EXPECT_EQ(outcome.packets, std::vector<std::string>{"55 0E 04 66 02 01 00 00 40 02 78 00 35 58 "});
}

TEST(CameraOperations, ShootPhotoPressesTheButtonOfTheCaptureMode) {
  struct Case {
    std::uint8_t mode;
    std::uint8_t submode;
    const char* press;  // nullptr: no press for this mode
  };
  const Case cases[] = {
      {0, 0, "30 00 00 00 00 91 00 01 00 A0"},
      {0, 1, "D0 00 00 00 00 91 00 0A 01 4A"},
      {0, 2, "50 00 00 00 00 91 00 01 00 C0"},
      {0, 3, nullptr},
      {1, 0, "90 00 00 00 00 91 00 03 00 02"},
      {1, 1, "90 00 00 00 00 91 00 05 00 04"},
      {1, 2, "90 00 00 00 00 91 00 07 00 06"},
      {1, 3, "B0 00 00 00 00 91 00 03 00 22"},
      {1, 4, "B0 00 00 00 00 91 00 05 00 24"},
      {1, 5, nullptr},
      {2, 0, "D0 00 00 00 00 91 00 0A FF B4"},
      {2, 1, "D0 00 00 00 00 91 00 1E FF A0"},
      {2, 2, nullptr},
      {3, 0, "F0 00 00 00 00 91 00 FF 00 9E"},
      {3, 1, "F0 00 00 00 00 91 00 FF 00 9E"},
      {3, 2, "F0 00 00 00 00 91 00 FF 00 9E"},
      {3, 3, "F0 00 00 00 00 91 00 FF 00 9E"},
      {3, 4, "F0 00 00 00 00 91 00 03 00 62"},
      {3, 5, nullptr},
      {4, 0, "D0 00 00 00 00 91 00 32 FF 8C"},
      {4, 9, "D0 00 00 00 00 91 00 32 FF 8C"},
      {4, 255, "D0 00 00 00 00 91 00 32 FF 8C"},
      {5, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " submode " + std::to_string(c.submode));
    OperationsRig rig;
    rig.camera.shot_mode = c.mode;
    rig.camera.shot_submode = c.submode;
    const Outcome outcome = run(rig, [](auto& op) { op.shoot_photo(); });
    std::vector<Sent> expected;
    if (c.press != nullptr) expected = {{"02 09 40 01 01", c.press, 2}, {"02 09 40 01 01", kRelease, 2}};
    EXPECT_EQ(outcome.packets, datagrams(expected, 0));
    EXPECT_EQ(outcome.log, "shot\n");
  }
}

TEST(CameraOperations, DigitalZoomSendsOnlyANewClampedPosition) {
  struct Step {
    const char* name;
    bool link_up;
    int position;
    const char* zoom_byte;  // nullptr: nothing sent
    int stored;
  };
  const Step steps[] = {
      {"40 from 0", true, 40, "8C", 40},
      {"40 again", true, 40, nullptr, 40},
      {"150 clamps to 100", true, 150, "C8", 100},
      {"-5 clamps to 0", true, -5, "64", 0},
      {"30 with the link down is stored", false, 30, nullptr, 30},
      {"30 after the link is back is no change", true, 30, nullptr, 30},
      {"31", true, 31, "83", 31},
  };
  OperationsRig rig;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    rig.link.set_data_link_up(step.link_up);
    const int first_sequence = rig.peer.received();
    const Outcome outcome = run(rig, [&](auto& op) { op.set_digital_zoom(step.position); });
    std::vector<Sent> expected;
    const std::string payload =
        std::string("09 00 00 ") + (step.zoom_byte != nullptr ? step.zoom_byte : "") + " 00";
    if (step.zoom_byte != nullptr) expected = {{"02 01 40 02 34", payload.c_str(), 3}};
    EXPECT_EQ(outcome.packets, datagrams(expected, first_sequence));
    EXPECT_EQ(outcome.log, "");
    EXPECT_EQ(rig.motion.digital_zoom_level.load(), step.stored);
  }
}

TEST(CameraOperations, ALaterPacketOfASequenceGoesOnlyWhileTheLinkIsStillUp) {
  OperationsRig rig;
  rig.hud.camera_work_mode = 1;
  testing::internal::CaptureStderr();
  std::thread shooter([&rig] { rig.operations.shoot_photo(); });
  // The shot waits half a second after the mode packet; the link drops then.
  const auto mode_packet = rig.peer.next_datagram();
  rig.link.set_data_link_up(false);
  shooter.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "set mode photo\nshot\n");
  EXPECT_EQ(hex_text(mode_packet.value_or(Bytes{})), datagram({"09 01 40 02 10", "00"}, 0));
  EXPECT_EQ(rig.peer.sent_packets(), std::vector<std::string>{})
      << "presses and releases after the link went down";
}

}  // namespace
}  // namespace qbx
