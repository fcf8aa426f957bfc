// The RC and joystick halves of the control loop's pass, driven through the
// HUD record as the reader processes leave it, with the real camera
// operations and gimbal on the sandbox's packet link. Each phase of a case
// sets inputs, runs passes and compares the datagrams and log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "daemon/config/control_maps.h"
#include "daemon/inputs/joystick_input.h"
#include "tests/support/sandbox.h"
#include "tests/unit/camera_commands_fixture.h"

namespace qbx::test {
namespace {

constexpr const char* kSpeed = "02 04 40 04 0C";
constexpr const char* kAngle = "02 04 40 04 0A";
constexpr const char* kIso = "02 01 40 02 2A";
constexpr const char* kShutter = "02 01 40 02 28";
constexpr const char* kManualFocus = "02 01 40 02 95";
constexpr const char* kFocusPoint = "02 01 40 02 30";
constexpr const char* kOpticalZoom = "02 01 40 02 B8";
constexpr const char* kDigitalZoom = "02 01 40 02 34";
constexpr const char* kButtonReport = "02 09 40 01 01";
const Sent kZoomIn = {kOpticalZoom, "01 48 01 00"};
const Sent kZoomStop = {kOpticalZoom, "00 48 00 00"};
const Sent kZoomStopAgain = {kOpticalZoom, "FF 48 00 00"};

enum Rc {
  kPan = 0,
  kTilt = 1,
  kRecord = 2,
  kRecordShot = 3,
  kEv = 5,
  kFocus = 7,
  kDigitalZoomRc = 11,
  kIsoRc = 13,
  kShutterRc = 14,
  kCenter = 18,
  kInternalCamera = 19,
  kOrientationLock = 21,
  kOnboardRecording = 22
};

struct Phase {
  std::function<void(CommandsRig&)> input;
  int passes = 1;
  std::optional<std::vector<Sent>> sent = std::nullopt;
  std::optional<std::string> log = std::nullopt;
  std::function<void(CommandsRig&)> then = {};
  std::optional<std::string> printed = std::nullopt;
};

struct InputCase {
  std::string name;
  std::function<void(CommandsRig&)> setup;
  std::vector<Phase> phases;
};

void expect_input_cases(const std::vector<InputCase>& cases) {
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandsRig rig;
    if (c.setup) c.setup(rig);
    for (std::size_t i = 0; i < c.phases.size(); ++i) {
      SCOPED_TRACE("phase " + std::to_string(i + 1));
      const Phase& phase = c.phases[i];
      if (phase.input) phase.input(rig);
      rig.peer.sent_packets();
      const int first_sequence = rig.peer.received();
      testing::internal::CaptureStderr();
      testing::internal::CaptureStdout();
      for (int pass = 0; pass < phase.passes; ++pass) rig.loop.run_pass();
      const std::string printed = testing::internal::GetCapturedStdout();
      const std::string log = testing::internal::GetCapturedStderr();
      const std::vector<std::string> packets = rig.peer.sent_packets();
      EXPECT_EQ(packets, phase.sent ? datagrams(*phase.sent, first_sequence) : packets);
      EXPECT_EQ(log, phase.log.value_or(log));
      EXPECT_EQ(printed, phase.printed.value_or(printed));
      if (phase.then) phase.then(rig);
    }
  }
}

void rc_receiving(CommandsRig& rig) {
  rig.records.config_record().rc_input_enabled = true;
  rig.hud.rc_input_state = RcInput::kReceiving;
}

// A stick as the RC reader leaves it: centred -0.5..0.5, absolute 0..1.
void rc_stick(CommandsRig& rig, int function, double centred) {
  rig.hud.rc_function_present[function] = 1;
  rig.hud.rc_function_centred[function] = centred;
  rig.hud.rc_function_absolute[function] = centred + 0.5;
}

std::function<void(CommandsRig&)> stick(int function, double centred) {
  return [=](CommandsRig& rig) { rc_stick(rig, function, centred); };
}

std::function<void(CommandsRig&)> sticks(double pan, double tilt) {
  return [=](CommandsRig& rig) {
    rc_stick(rig, kPan, pan);
    rc_stick(rig, kTilt, tilt);
  };
}

TEST(RcInput, AbsoluteModeAimsTheGimbal) {
  const auto absolute = [](CommandsRig& rig) {
    rc_receiving(rig);
    rig.records.config_record().rc_input_abs = true;
  };
  expect_input_cases({
      {"centre", absolute, {{sticks(0, 0), 1, {{{kAngle, "00 00 00 00 00 00 64 00 E0 04"}}}}}},
      {"both at the top", absolute, {{sticks(0.5, 0.5), 1, {{{kAngle, "40 06 00 00 50 FB 64 00 E0 04"}}}}}},
      {"tilt at the bottom", absolute, {{sticks(0, -0.5), 1, {{{kAngle, "00 00 00 00 F4 01 64 00 E0 04"}}}}}},
  });
}

TEST(RcInput, RelativeModeStreamsSpeedsWithTheViewersAndTheInverseSettings) {
  const auto relative = [](CommandsRig& rig) {
    rc_receiving(rig);
    rig.records.config_record().rc_input_speed_pan = 100;
    rig.records.config_record().rc_input_speed_tilt = 50;
  };
  expect_input_cases({
      {"half way right, every fifth pass",
       relative,
       {{sticks(0.5, 0),
         10,
         {{{kSpeed, "D0 07 00 00 00 00 90"}, {kSpeed, "D0 07 00 00 00 00 90"}}},
         "",
         [](CommandsRig& rig) { EXPECT_EQ(rig.motion.pan_speed.load(), 2000); }}}},
      {"inverse pan and a viewer's tilt",
       [&](CommandsRig& rig) {
         relative(rig);
         rig.records.config_record().rc_input_inverse_pan = 1;
         rig.motion.viewer_tilt_speed = 30;
       },
       {{sticks(0.5, -0.25), 1, {{{kSpeed, "30 F8 00 00 2A FE 90"}}}}}},
      {"back to the centre stops the gimbal once",
       relative,
       {{sticks(0.5, 0), 1, {{{kSpeed, "D0 07 00 00 00 00 90"}}}},
        {sticks(0, 0), 10, {{{kSpeed, "00 00 00 00 00 00 90"}}}}}},
      {"a reader state other than 6 is ignored",
       [&](CommandsRig& rig) {
         relative(rig);
         rig.hud.rc_input_state = 5;
       },
       {{sticks(0.5, 0.5),
         5,
         {{}},
         "",
         [](CommandsRig& rig) { EXPECT_EQ(rig.motion.pan_speed.load(), 0); }}}},
      {"the reader stopping zeroes the speeds that the stream carries",
       relative,
       {{sticks(0.5, 0), 1, {{{kSpeed, "D0 07 00 00 00 00 90"}}}},
        {[](CommandsRig& rig) { rig.hud.rc_input_state = 0; }, 5, {{{kSpeed, "00 00 00 00 00 00 90"}}}}}},
      {"the menu open stops RC control",
       relative,
       {{sticks(0.5, 0), 1, {{{kSpeed, "D0 07 00 00 00 00 90"}}}},
        {[](CommandsRig& rig) { rig.hud.menu_active = 1; }, 1, std::nullopt, std::nullopt,
         [](CommandsRig& rig) { EXPECT_EQ(rig.motion.pan_speed.load(), 0); }}}},
      {"RC input disabled",
       [](CommandsRig& rig) { rig.hud.rc_input_state = RcInput::kReceiving; },
       {{sticks(0.5, 0.5), 5, {{}}}}},
      {"with the link down the speed is kept but nothing goes out and no pass counts",
       [&](CommandsRig& rig) {
         relative(rig);
         rig.link.set_data_link_up(false);
       },
       {{sticks(0.5, 0),
         4,
         {{}},
         std::nullopt,
         [](CommandsRig& rig) {
           EXPECT_EQ(rig.motion.pan_speed.load(), 2000);
           rig.link.set_data_link_up(true);
         }},
        {{}, 1, {{{kSpeed, "D0 07 00 00 00 00 90"}}}}}},
  });
}

TEST(RcInput, SteppingFunctionsStepOncePerPushAndOnlyAfterARelease) {
  expect_input_cases({
      {"iso",
       rc_receiving,
       {{stick(kIsoRc, 0.5), 3, {{{kIso, "03"}}}, "set iso 100\n"},
        {stick(kIsoRc, 0.2), 2, {{}}},
        {stick(kIsoRc, 0.5), 2, {{}}, "", {}},
        {stick(kIsoRc, 0.05), 1, {{}}},
        {stick(kIsoRc, 0.5), 1, {{{kIso, "04"}}}, "set iso 200\n"},
        {stick(kIsoRc, -0.5), 1, {{}}, "", {}}}},
      {"iso at the centre applies its index at once",
       rc_receiving,
       {{stick(kIsoRc, 0), 2, {{{kIso, "00"}}}, "set iso 0\n"}}},
      {"shutter down in video mode stays at 1/20",
       [](CommandsRig& rig) {
         rc_receiving(rig);
         rig.hud.camera_work_mode = 1;
         rig.camera.shutter_index = 30;
         rig.camera.shutter_index_sent = 30;
       },
       {{stick(kShutterRc, -0.5),
         2,
         {{}},
         "",
         [](CommandsRig& rig) { EXPECT_EQ(rig.camera.shutter_index.load(), 30); }}}},
      {"shutter down in photo mode",
       [](CommandsRig& rig) {
         rc_receiving(rig);
         rig.camera.shutter_index = 30;
         rig.camera.shutter_index_sent = 30;
       },
       {{stick(kShutterRc, -0.5), 2, {{{kShutter, "01 0F 80 00"}}}, "set shutter 15\n"}}},
      {"a camera in video mode below 1/20 is stepped up at once",
       [](CommandsRig& rig) {
         rc_receiving(rig);
         rig.hud.camera_work_mode = 1;
         rig.camera.shutter_index = 12;
         rig.camera.shutter_index_sent = 12;
       },
       {{stick(kShutterRc, 0), 1, {{{kShutter, "01 14 80 00"}}}, "set shutter 20\n"}}},
  });
}

TEST(RcInput, FocusConvergesAndStopsSending) {
  CommandsRig rig;
  rc_receiving(rig);
  rig.camera.focus_range_max = 1000;
  rc_stick(rig, kFocus, 0.0);  // absolute 0.5
  testing::internal::CaptureStderr();
  for (int pass = 0; pass < 300; ++pass) rig.loop.run_pass();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(rig.peer.sent_packets().empty());
  const std::string last_line = log.substr(log.rfind("set manual"));
  EXPECT_EQ(last_line, "set manual focus 490 (49%)\n") << "the last step, to 50";
  testing::internal::CaptureStderr();
  for (int pass = 0; pass < 100; ++pass) rig.loop.run_pass();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(rig.peer.sent_packets(), std::vector<std::string>{}) << "the step stopped changing";
}

TEST(RcInput, LevelsAndSwitches) {
  expect_input_cases({
      {"ev at the top", rc_receiving, {{stick(kEv, 0.5), 2, std::nullopt, "set EV 3.0\n"}}},
      {"digital zoom half way sends the level three times",
       rc_receiving,
       {{stick(kDigitalZoomRc, 0), 2, {{{kDigitalZoom, "09 00 00 96 00", 3}}}},
        {stick(kDigitalZoomRc, 0.01), 1, {{}}}}},
      {"record in video mode starts and stops",
       [](CommandsRig& rig) {
         rc_receiving(rig);
         rig.hud.camera_work_mode = 1;
       },
       {{stick(kRecord, 0.51), 2, std::nullopt, "record start\n"},
        {stick(kRecord, 0.5), 2, std::nullopt, "record stop\n"}}},
      {"osd and the focus assistant follow their switches",
       rc_receiving,
       {{[](CommandsRig& rig) {
           rc_stick(rig, 20, 0.0);
           rc_stick(rig, 17, 0.5);
         },
         1, std::nullopt, std::nullopt,
         [](CommandsRig& rig) {
           EXPECT_TRUE(rig.hud.osd_enabled);
           EXPECT_TRUE(rig.hud.focus_assistant_enabled);
           EXPECT_TRUE(rig.records.config_record().focus_assistant_enabled);
         }}}},
      {"center sends selfie then normal once",
       rc_receiving,
       {{stick(18, 0.5),
         3,
         {{{kButtonReport, "00 00 00 00 10 91 00 00 00 81"},
           {kButtonReport, "00 00 00 00 01 91 00 00 00 90"}}},
         "Set position selfie\nSet position normal\n"}}},
      {"onboard recording asks for the parameter change",
       rc_receiving,
       {{stick(22, 0.5), 2, std::nullopt, std::nullopt,
         [](CommandsRig& rig) {
           EXPECT_STREQ(rig.hud.pending_command, R"({"cmd":"updateparam","name":"rec_enabled","value":"1"})");
           std::memset(rig.hud.pending_command, 0, sizeof rig.hud.pending_command);
         }},
        {stick(22, 0), 1, std::nullopt, std::nullopt,
         [](CommandsRig& rig) {
           EXPECT_STREQ(rig.hud.pending_command, R"({"cmd":"updateparam","name":"rec_enabled","value":"0"})");
         }}}},
  });
}

// How many of `passes` passes did something the camera or the box sees: a
// packet, a command handed to the poller or a run of killall.
int acting_passes(CommandsRig& rig, int passes) {
  int acting = 0;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  for (int pass = 0; pass < passes; ++pass) {
    const std::size_t killall_runs = test::stub_calls("killall").size();
    rig.loop.run_pass();
    const bool sent = !rig.peer.sent_packets().empty();
    const bool handed_over = rig.hud.pending_command[0] != '\0';
    std::memset(rig.hud.pending_command, 0, sizeof rig.hud.pending_command);
    if (sent || handed_over || test::stub_calls("killall").size() != killall_runs) ++acting;
  }
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  return acting;
}

// Every switch function mapped, all at rest but the one pushed: held for
// 3 s it acts once, and once more after a release and a new push.
TEST(RcInput, AHeldSwitchActsOncePerPush) {
  const int switches[] = {kRecord,         kRecordShot,      kCenter,
                          kInternalCamera, kOrientationLock, kOnboardRecording};
  const struct {
    const char* name;
    int function;
    double pushed;
    std::uint8_t camera_mode;
  } cases[] = {
      {"record in video mode", kRecord, 0.51, 1},
      {"record in photo mode", kRecord, 0.51, 0},
      {"record-shot up", kRecordShot, 0.51, 1},
      {"record-shot down", kRecordShot, -0.51, 0},
      {"center", kCenter, 0.5, 0},
      {"intcamera", kInternalCamera, 0.5, 0},
      {"orient-lock", kOrientationLock, 0.5, 0},
      {"onboard-rec", kOnboardRecording, 0.5, 0},
  };
  constexpr int kThreeSeconds = 300;
  test::reset_stub("killall");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandsRig rig;
    rc_receiving(rig);
    rig.hud.camera_work_mode = c.camera_mode;
    for (const int function : switches) rc_stick(rig, function, 0);
    EXPECT_EQ(acting_passes(rig, 1), 0) << "at rest";
    rc_stick(rig, c.function, c.pushed);
    EXPECT_EQ(acting_passes(rig, kThreeSeconds), 1) << "pushed";
    rc_stick(rig, c.function, 0);
    EXPECT_LE(acting_passes(rig, kThreeSeconds), 1) << "released";
    rc_stick(rig, c.function, c.pushed);
    EXPECT_EQ(acting_passes(rig, kThreeSeconds), 1) << "pushed again";
  }
}

TEST(RcInput, InternalCameraSwitchWritesTheSettingAndRestartsThePreview) {
  test::reset_stub("killall");
  std::filesystem::remove("/boot/quillerbandix.conf");
  expect_input_cases(
      {{"on",
        rc_receiving,
        {{stick(19, 0.5), 2, std::nullopt, std::nullopt, [](CommandsRig& rig) {
            EXPECT_TRUE(rig.records.config_record().internal_camera_fullscreen);
            EXPECT_TRUE(rig.hud.internal_camera_fullscreen);
            EXPECT_TRUE(std::filesystem::exists("/boot/quillerbandix.conf"));
            EXPECT_EQ(test::stub_calls("killall"), (std::vector<StubCall>{{"killall", "-q", "raspivid"}}));
          }}}}});
}

// Joystick axes run -32768..32767; a function's value is 0.5 at the centre.
void joystick(CommandsRig& rig, const char* axes, const char* buttons) {
  parse_js_axis_map(rig.hud, axes);
  parse_js_button_map(rig.hud, buttons);
  rig.hud.joystick_state = 1;
  rig.records.config_record().js_speed_pan = 100;
  rig.records.config_record().js_speed_tilt = 100;
}

std::function<void(CommandsRig&)> axes(std::vector<std::int16_t> values) {
  return [=](CommandsRig& rig) {
    for (std::size_t i = 0; i < values.size(); ++i) rig.hud.js_axes[i] = values[i];
  };
}

std::function<void(CommandsRig&)> buttons(std::uint32_t bits) {
  return [=](CommandsRig& rig) { rig.hud.js_buttons = bits; };
}

TEST(JoystickInput, SticksMoveTheGimbalOrNavigateTheMenu) {
  const auto pan_and_tilt = [](CommandsRig& rig) { joystick(rig, "pan,tilt", ""); };
  expect_input_cases({
      {"full deflection right",
       pan_and_tilt,
       {{axes({32767, 0}),
         1,
         {{{kSpeed, "66 0F 00 00 00 00 90"}}},
         std::nullopt,
         [](CommandsRig& rig) { EXPECT_EQ(rig.motion.pan_speed.load(), 3942); }}}},
      {"full deflection down tilts up",
       pan_and_tilt,
       {{axes({0, -32768}), 1, {{{kSpeed, "00 00 00 00 66 0F 90"}}}}}},
      {"the menu open takes the stick",
       [&](CommandsRig& rig) {
         pan_and_tilt(rig);
         rig.hud.menu_active = 1;
       },
       {{axes({32767, -32768}),
         1,
         {{}},
         std::nullopt,
         [](CommandsRig& rig) { EXPECT_EQ(rig.hud.menu_navigation, 5); }}}},
      {"no pan or tilt axis moves nothing",
       [](CommandsRig& rig) { joystick(rig, ",,dutch", ""); },
       {{axes({32767, 32767, 32767}), 5, {{}}}}},
      {"joystick state 0 reads nothing",
       [&](CommandsRig& rig) {
         pan_and_tilt(rig);
         rig.hud.joystick_state = 0;
       },
       {{axes({32767, 0}), 5, {{}}}}},
  });
}

// The loop repeats the speed in force every fifth pass, so a stick that no
// longer steers must leave a stop behind.
TEST(JoystickInput, AStickThatNoLongerSteersStopsTheGimbalOnce) {
  const auto pan_and_tilt = [](CommandsRig& rig) { joystick(rig, "pan,tilt", ""); };
  const Phase full_right = {axes({32767, 0}), 1, {{{kSpeed, "66 0F 00 00 00 00 90"}}}};
  const std::vector<Sent> one_stop = {{kSpeed, "00 00 00 00 00 00 90"}};
  expect_input_cases({
      {"the joystick gone",
       pan_and_tilt,
       {full_right, {[](CommandsRig& rig) { rig.hud.joystick_state = 0; }, 20, one_stop}}},
      {"pan and tilt mapped away",
       pan_and_tilt,
       {full_right, {[](CommandsRig& rig) { parse_js_axis_map(rig.hud, ",,dutch"); }, 20, one_stop}}},
      {"the menu opened",
       pan_and_tilt,
       {full_right, {[](CommandsRig& rig) { rig.hud.menu_active = 1; }, 20, one_stop}}},
      {"a stick at rest leaves nothing to stop",
       pan_and_tilt,
       {{axes({0, 0}), 1, {{}}}, {[](CommandsRig& rig) { rig.hud.joystick_state = 0; }, 20, {{}}}}},
  });
}

TEST(JoystickInput, MenuCodes) {
  const struct {
    double pan;
    double tilt;
    int code;
  } cases[] = {{0.5, 0.5, 0}, {0.9, 0.5, 1}, {0.1, 0.5, 2}, {0.5, 0.1, 4}, {0.9, 0.1, 5},
               {0.1, 0.1, 6}, {0.5, 0.9, 8}, {0.9, 0.9, 9}, {0.1, 0.9, 10}};
  for (const auto& c : cases) EXPECT_EQ(menu_code(c.pan, c.tilt), c.code) << c.pan << "," << c.tilt;
}

// While a direction is set the loop itself repeats the zoom command every
// third pass; the button sends one when it goes down and the stop once
// when it comes up.
TEST(JoystickInput, ZoomButtonsAndSteps) {
  expect_input_cases({
      {"zoom-in held and released",
       [](CommandsRig& rig) { joystick(rig, "", "zoom-in,zoom-out"); },
       {{buttons(1),
         6,
         {{kZoomIn, kZoomIn, kZoomIn}},
         std::nullopt,
         {},
         "optical zoom 1\noptical zoom 1\noptical zoom 1\n"},
        {buttons(0), 3, {{kZoomStop, kZoomStopAgain}}, std::nullopt, {}, "optical zoom 0\n"}}},
      {"shutter-next at the end in video mode sends nothing",
       [](CommandsRig& rig) {
         joystick(rig, "", "shutter-next");
         rig.hud.camera_work_mode = 1;
         rig.camera.shutter_index = 56;
         rig.camera.shutter_index_sent = 56;
       },
       {{buttons(1), 2, {{}}, "", [](CommandsRig& rig) { EXPECT_EQ(rig.camera.shutter_index.load(), 56); }}}},
      {"iso-next steps once per press",
       [](CommandsRig& rig) { joystick(rig, "", "iso-next"); },
       {{buttons(1), 3, {{{kIso, "03"}}}, "set iso 100\n"},
        {buttons(0), 1, {{}}},
        {buttons(1), 1, {{{kIso, "04"}}}}}},
      {"digital zoom in by one",
       [](CommandsRig& rig) { joystick(rig, "", ",,dzoom-in"); },
       {{buttons(4), 2, {{{kDigitalZoom, "09 00 00 65 00", 3}}}}}},
      {"a button held at the start acts on the first pass",
       [](CommandsRig& rig) {
         joystick(rig, "", "rec");
         rig.hud.js_buttons = 1;
         rig.hud.camera_work_mode = 1;
       },
       {{{}, 1, std::nullopt, "record start\n"}}},
      {"rec stops a recording",
       [](CommandsRig& rig) {
         joystick(rig, "", "rec");
         rig.hud.camera_work_mode = 1;
         rig.hud.cam_status_11 = 0x80;
       },
       {{buttons(1), 1, std::nullopt, "record stop\n"}}},
  });
}

TEST(JoystickInput, TogglesAndTheFocusPoint) {
  expect_input_cases({
      {"menu, osd and the focus assistant toggle on each press",
       [](CommandsRig& rig) { joystick(rig, "", "menu,osd,custom-focus-assistant"); },
       {{buttons(7), 1, std::nullopt, std::nullopt,
         [](CommandsRig& rig) {
           EXPECT_EQ(rig.hud.menu_active, 1);
           EXPECT_TRUE(rig.hud.osd_enabled);
           EXPECT_TRUE(rig.records.config_record().focus_assistant_enabled);
         }},
        {buttons(0), 1},
        {buttons(7), 1, std::nullopt, std::nullopt,
         [](CommandsRig& rig) {
           EXPECT_EQ(rig.hud.menu_active, 0);
           EXPECT_FALSE(rig.hud.osd_enabled);
           EXPECT_FALSE(rig.hud.focus_assistant_enabled);
         }}}},
      {"onboard recording asks for the opposite of the setting",
       [](CommandsRig& rig) {
         joystick(rig, "", "onboard-rec");
         rig.records.config_record().record_enabled = true;
       },
       {{buttons(1), 1, std::nullopt, std::nullopt,
         [](CommandsRig& rig) {
           EXPECT_STREQ(rig.hud.pending_command, R"({"cmd":"updateparam","name":"rec_enabled","value":"0"})");
         }}}},
      {"the focus point goes out once it has settled",
       [](CommandsRig& rig) {
         joystick(rig, ",,,focus-pan,focus-tilt", "");
         rig.hud.autofocus_active = 1;
         rig.hud.focus_point_x = 0.5;
         rig.hud.focus_point_y = 0.5;
       },
       {{axes({0, 0, 0, 32767, 0}),
         2,
         {{}},
         "",
         [](CommandsRig& rig) {
           EXPECT_DOUBLE_EQ(rig.hud.focus_point_x, 0.5 + 2 * (32767 / 65536.0) * 0.005);
         }},
        {[](CommandsRig& rig) {
           rig.hud.js_axes[3] = 0;
           rig.clock.advance(201);
         },
         2,
         {{{kFocusPoint, "AC 47 01 3F 00 00 00 3F"}}},
         "set focus point 0.505000,0.500000\n"}}},
  });
}

// A reader process, or anything else, may leave a value that is no number
// among the axis values. Stick axes then rest at the centre and are held to
// their range; the focus and digital zoom positions ask for nothing.
TEST(JoystickInput, AnAxisValueThatIsNoNumberNeverReachesTheCamera) {
  enum Axis { kJsPan = 0, kJsTilt = 1, kJsFocusPan = 3, kJsFocusTilt = 4, kJsFocus = 5, kJsDigitalZoom = 6 };
  const Axis axes_used[] = {kJsPan, kJsTilt, kJsFocusPan, kJsFocusTilt, kJsFocus, kJsDigitalZoom};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* name;
    Axis axis;
    double value;
    bool rests;  // else it is held to its end
  } cases[] = {
      {"pan NaN", kJsPan, nan, true},
      {"pan +Inf", kJsPan, inf, false},
      {"pan -Inf", kJsPan, -inf, false},
      {"tilt NaN", kJsTilt, nan, true},
      {"tilt +Inf", kJsTilt, inf, false},
      {"focus-pan NaN", kJsFocusPan, nan, true},
      {"focus-pan +Inf", kJsFocusPan, inf, false},
      {"focus-pan -Inf", kJsFocusPan, -inf, false},
      {"focus-tilt NaN", kJsFocusTilt, nan, true},
      {"focus-tilt -Inf", kJsFocusTilt, -inf, false},
      {"focus NaN", kJsFocus, nan, true},
      {"focus +Inf", kJsFocus, inf, true},
      {"focus -Inf", kJsFocus, -inf, true},
      {"dzoom NaN", kJsDigitalZoom, nan, true},
      {"dzoom +Inf", kJsDigitalZoom, inf, true},
      {"dzoom -Inf", kJsDigitalZoom, -inf, true},
  };
  const auto run_passes = [](CommandsRig& rig, int passes) {
    testing::internal::CaptureStderr();
    for (int pass = 0; pass < passes; ++pass) {
      rig.loop.run_pass();
      rig.clock.advance(10);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("nan"), std::string::npos) << log;
    EXPECT_EQ(log.find("inf"), std::string::npos) << log;
    return rig.peer.sent_packets();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandsRig rig;
    // No axis is mapped, so the values stay as they are left in the record.
    joystick(rig, "", "");
    rig.hud.autofocus_active = 1;
    rig.hud.focus_point_x = 0.5;
    rig.hud.focus_point_y = 0.5;
    for (const Axis axis : axes_used) rig.hud.js_axis_function_values[axis] = 0.5;
    run_passes(rig, 300);

    rig.hud.js_axis_function_values[c.axis] = c.value;
    const std::vector<std::string> packets = run_passes(rig, 300);
    for (const std::string& packet : packets) {
      const Bytes bytes = hex_bytes(packet);
      if (bytes.size() != 21 || bytes[9] != 0x02 || bytes[10] != 0x30) continue;
      float x = 0;
      float y = 0;
      std::memcpy(&x, &bytes[11], sizeof x);
      std::memcpy(&y, &bytes[15], sizeof y);
      EXPECT_TRUE(std::isfinite(x) && std::isfinite(y)) << packet;
    }
    EXPECT_TRUE(std::isfinite(rig.hud.focus_point_x) && std::isfinite(rig.hud.focus_point_y));
    if (c.rests) {
      EXPECT_EQ(packets, std::vector<std::string>{}) << "at rest";
      EXPECT_EQ(rig.motion.pan_speed.load(), 0);
      EXPECT_EQ(rig.motion.tilt_speed.load(), 0);
      EXPECT_EQ(rig.hud.focus_point_x, 0.5);
      EXPECT_EQ(rig.hud.focus_point_y, 0.5);
      EXPECT_EQ(rig.motion.digital_zoom_level.load(), 50);
    } else {
      EXPECT_FALSE(packets.empty()) << "held to the end of its range";
      EXPECT_LE(std::abs(rig.motion.pan_speed.load()) + std::abs(rig.motion.tilt_speed.load()), 3942);
    }

    // The focus filter goes on working.
    rig.hud.js_axis_function_values[c.axis] = 0.5;
    rig.hud.autofocus_active = 0;
    rig.camera.focus_range_max = 1000;
    rig.hud.js_axis_function_values[kJsFocus] = 1.0;
    EXPECT_FALSE(run_passes(rig, 10).empty()) << "manual focus";
  }
}

// The focus point stands in the shared record; RC focus input brings one
// that is no number back into the frame.
TEST(RcInput, FocusInputMendsAFocusPointThatIsNoNumber) {
  CommandsRig rig;
  rc_receiving(rig);
  rig.records.config_record().rc_input_speed_pan = 100;
  rig.hud.focus_point_x = std::numeric_limits<double>::quiet_NaN();
  rig.hud.focus_point_y = std::numeric_limits<double>::quiet_NaN();
  rc_stick(rig, 9, 0.5);   // focus-pan
  rc_stick(rig, 10, 0.0);  // focus-tilt
  rig.loop.run_pass();
  EXPECT_GT(rig.hud.focus_point_x, 0.5);
  EXPECT_EQ(rig.hud.focus_point_y, 0.5);
}

// The digital zoom axis's value is a double in a shared record: held to its
// range before it is scaled, no value takes the level or the target that the
// dzoom buttons step out of 0..100.
TEST(JoystickInput, TheDigitalZoomPositionIsHeldToItsRange) {
  constexpr int kDigitalZoomAxis = 6;
  constexpr std::uint32_t kIn = 1;
  constexpr std::uint32_t kOut = 2;
  const double inf = std::numeric_limits<double>::infinity();
  const double most = std::numeric_limits<double>::max();
  struct Step {
    std::optional<double> axis;
    std::uint32_t press;
    int level;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"-Inf then 1e300", {{0.5, 0, 50}, {-inf, 0, 50}, {1e300, 0, 100}}},
      {"1e300 then dzoom-in", {{1e300, 0, 100}, {{}, kIn, 100}}},
      {"-1e300 then 1e300", {{-1e300, 0, 0}, {1e300, 0, 100}}},
      {"-1e300 then dzoom-out and dzoom-in", {{-1e300, 0, 0}, {{}, kOut, 0}, {{}, kIn, 1}}},
      {"the largest doubles", {{most, 0, 100}, {-most, 0, 0}, {0.3, 0, 30}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandsRig rig;
    joystick(rig, "", "dzoom-in,dzoom-out");
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      if (step.axis) rig.hud.js_axis_function_values[kDigitalZoomAxis] = *step.axis;
      rig.hud.js_buttons = step.press;
      rig.loop.run_pass();
      rig.hud.js_buttons = 0;
      rig.loop.run_pass();
      EXPECT_EQ(rig.motion.digital_zoom_level.load(), step.level);
    }
  }
}

}  // namespace
}  // namespace qbx::test
