// The gimbal and zoom commands, each row with the exact datagrams and log
// lines, and what the control loop does after them with the motion state
// they leave.
#include "daemon/camera_commands/gimbal_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/camera_commands_fixture.h"

namespace qbx::test {
namespace {

constexpr const char* kRollTrim = "02 04 40 04 07";
constexpr const char* kAngle = "02 04 40 04 0A";
constexpr const char* kSpeed = "02 04 40 04 0C";
constexpr const char* kStop = "00 00 00 00 00 00 90";
constexpr const char* kButton = "02 09 40 01 01";
constexpr const char* kNormalReport = "00 00 00 00 01 91 00 00 00 90";
constexpr const char* kSelfieReport = "00 00 00 00 10 91 00 00 00 81";
constexpr const char* kZoom = "02 01 40 02 34";
constexpr const char* kOpticalZoom = "02 01 40 02 B8";
constexpr const char* kGimbalParameters = "02 04 40 04 35";
constexpr std::int32_t kNever = 0;  // last_gimbal_command_ms before any gimbal packet

// The motion state a case expects, field by field.
void expect_motion(const CommandsRig& rig, bool paused, int pan, int tilt, std::int32_t last_command_ms) {
  EXPECT_EQ(rig.motion.speed_stream_paused.load(), paused) << "speed_stream_paused";
  EXPECT_EQ(rig.motion.pan_speed.load(), pan) << "pan_speed";
  EXPECT_EQ(rig.motion.tilt_speed.load(), tilt) << "tilt_speed";
  EXPECT_EQ(rig.motion.last_gimbal_command_ms.load(), last_command_ms) << "last_gimbal_command_ms";
}

void zoom_level_is(const CommandsRig& rig, int level) {
  EXPECT_EQ(rig.motion.digital_zoom_level.load(), level) << "digital_zoom_level";
}

// A viewer's relative move of 10, 0 is in force; the clock moves on after it.
void moving(CommandsRig& rig) {
  rig.commands.handle_camera_command(R"({"cmd":"position","param":"moverel","value1":"10","value2":"0"})");
  rig.clock.advance(10);
}

const std::vector<CommandCase>& gimbal_cases() {
  static const std::vector<CommandCase> cases = {
      {.name = "horizont cw",
       .json = R"({"cmd":"horizont","param":"cw"})",
       .sent = {{kRollTrim, "FD"}},
       .log = "roll horizont clockwise\n"},
      {.name = "horizont ccw",
       .json = R"({"cmd":"horizont","param":"ccw"})",
       .sent = {{kRollTrim, "03"}},
       .log = "roll horizont contr-clockwise\n"},
      {.name = "horizont zero",
       .json = R"({"cmd":"horizont","param":"zero"})",
       .sent = {{kRollTrim, "00"}},
       .log = "roll horizont to zero\n"},
      {.name = "horizont calibrate",
       .json = R"({"cmd":"horizont","param":"calibrate"})",
       .sent = {{kRollTrim, "00"}, {"09 04 20 04 01", "00 04 00 04 00 04 80 00"}, {"02 04 40 04 08", ""}},
       .log = "full calibrate\n"},
      {.name = "horizont left is no param", .json = R"({"cmd":"horizont","param":"left"})"},

      {.name = "position move 300,-200 pauses the speed stream",
       .json = R"({"cmd":"position","param":"move","value1":"300","value2":"-200"})",
       .sent = {{kAngle, "2C 01 00 00 38 FF 64 00 E0 04"}},
       .given = moving,
       .then = [](auto& rig) { expect_motion(rig, true, 10, 0, kNow + 10); }},
      {.name = "position move beyond the angle field holds at its ends",
       .json = R"({"cmd":"position","param":"move","value1":"40000","value2":"-40000"})",
       .sent = {{kAngle, "FF 7F 00 00 00 80 64 00 E0 04"}}},
      {.name = "position move at the ends of int holds at the field's ends",
       .json = R"({"cmd":"position","param":"move","value1":"2147483647","value2":"-2147483648"})",
       .sent = {{kAngle, "FF 7F 00 00 00 80 64 00 E0 04"}}},
      {.name = "position move far beyond int holds at the field's ends",
       .json = R"({"cmd":"position","param":"move","value1":"-99999999999","value2":"99999999999"})",
       .sent = {{kAngle, "00 80 00 00 FF 7F 64 00 E0 04"}}},
      {.name = "position move with texts that are no numbers goes to 0,0",
       .json = R"({"cmd":"position","param":"move","value1":"left","value2":""})",
       .sent = {{kAngle, "00 00 00 00 00 00 64 00 E0 04"}}},
      {.name = "position moverel 10,20 holds pan 10 and tilt -20",
       .json = R"({"cmd":"position","param":"moverel","value1":"10","value2":"20"})",
       .then = [](auto& rig) { expect_motion(rig, false, 10, -20, kNever); }},
      // The speed field is 16 bits; held one short of its lowest value, a
      // speed can still be turned round (tilt, an inverted axis).
      {.name = "position moverel beyond the speed field holds at its ends",
       .json = R"({"cmd":"position","param":"moverel","value1":"70000","value2":"-70000"})",
       .then = [](auto& rig) { expect_motion(rig, false, 32767, 32767, kNever); }},
      {.name = "position moverel at the ends of int holds at the field's ends",
       .json = R"({"cmd":"position","param":"moverel","value1":"-2147483648","value2":"2147483647"})",
       .then = [](auto& rig) { expect_motion(rig, false, -32767, -32767, kNever); }},
      {.name = "position moverel with texts that are no numbers is a stop",
       .json = R"({"cmd":"position","param":"moverel","value1":"fast","value2":"up"})",
       .sent = {{kSpeed, kStop}},
       .given = moving,
       .then = [](auto& rig) { expect_motion(rig, true, 0, 0, kNow + 10); }},
      {.name = "position moverel 10,0 after a move releases the stream",
       .json = R"({"cmd":"position","param":"moverel","value1":"10","value2":"0"})",
       .given =
           [](auto& rig) {
             moving(rig);
             rig.commands.handle_camera_command(
                 R"({"cmd":"position","param":"move","value1":"0","value2":"0"})");
           },
       .then = [](auto& rig) { expect_motion(rig, false, 10, 0, kNow + 10); }},
      {.name = "position moverel 0,0 while moving stops and pauses",
       .json = R"({"cmd":"position","param":"moverel","value1":"0","value2":"0"})",
       .sent = {{kSpeed, kStop}},
       .given = moving,
       .then = [](auto& rig) { expect_motion(rig, true, 0, 0, kNow + 10); }},
      {.name = "position moverel 0,0 while still pauses",
       .json = R"({"cmd":"position","param":"moverel","value1":"0","value2":"0"})",
       .given = [](auto& rig) { rig.motion.speed_stream_paused = false; },
       .then = [](auto& rig) { expect_motion(rig, true, 0, 0, kNever); }},
      {.name = "position normal passes through selfie",
       .json = R"({"cmd":"position","param":"normal"})",
       .sent = {{kButton, kSelfieReport}, {kButton, kNormalReport}},
       .log = "set position normal\nSet position selfie\nSet position normal\n"},
      {.name = "position selfie passes through normal",
       .json = R"({"cmd":"position","param":"selfie"})",
       .sent = {{kButton, kNormalReport}, {kButton, kSelfieReport}},
       .log = "set position selfie\nSet position normal\nSet position selfie\n"},
      {.name = "position home is no param", .json = R"({"cmd":"position","param":"home"})"},

      {.name = "zoom -1 steps from 20 to 25",
       .json = R"({"cmd":"zoom","param":"-1","value1":"5"})",
       .sent = {{kZoom, "09 00 00 7D 00", 3}},
       .given = [](auto& rig) { rig.motion.digital_zoom_level = 20; },
       .then = [](auto& rig) { zoom_level_is(rig, 25); }},
      {.name = "zoom -1 at 100 stays at 100",
       .json = R"({"cmd":"zoom","param":"-1","value1":"5"})",
       .given = [](auto& rig) { rig.motion.digital_zoom_level = 100; },
       .then = [](auto& rig) { zoom_level_is(rig, 100); }},
      {.name = "zoom -1 with a step beyond int ends at 100",
       .json = R"({"cmd":"zoom","param":"-1","value1":"99999999999"})",
       .sent = {{kZoom, "09 00 00 C8 00", 3}},
       .given = [](auto& rig) { rig.motion.digital_zoom_level = 20; },
       .then = [](auto& rig) { zoom_level_is(rig, 100); }},
      {.name = "zoom -1 with the lowest int step ends at 0",
       .json = R"({"cmd":"zoom","param":"-1","value1":"-2147483648"})",
       .sent = {{kZoom, "09 00 00 64 00", 3}},
       .given = [](auto& rig) { rig.motion.digital_zoom_level = 20; },
       .then = [](auto& rig) { zoom_level_is(rig, 0); }},
      {.name = "zoom -2 sets the zoom speed only",
       .json = R"({"cmd":"zoom","param":"-2","value1":"3"})",
       .then =
           [](auto& rig) {
             EXPECT_EQ(rig.motion.digital_zoom_speed.load(), 3) << "digital_zoom_speed";
             zoom_level_is(rig, 0);
           }},
      {.name = "zoom -3 in",
       .json = R"({"cmd":"zoom","param":"-3","value1":"1"})",
       .sent = {{kOpticalZoom, "01 48 01 00"}},
       .printed = "optical zoom 1\n",
       .then = [](auto& rig) { EXPECT_EQ(rig.motion.optical_zoom_direction.load(), 1); }},
      {.name = "zoom -3 out",
       .json = R"({"cmd":"zoom","param":"-3","value1":"-1"})",
       .sent = {{kOpticalZoom, "01 48 00 00"}},
       .printed = "optical zoom -1\n",
       .then = [](auto& rig) { EXPECT_EQ(rig.motion.optical_zoom_direction.load(), -1); }},
      {.name = "zoom -3 stop",
       .json = R"({"cmd":"zoom","param":"-3","value1":"0"})",
       .sent = {{kOpticalZoom, "00 48 00 00"}, {kOpticalZoom, "FF 48 00 00"}},
       .printed = "optical zoom 0\n",
       .given = [](auto& rig) { rig.motion.optical_zoom_direction = 1; },
       .then = [](auto& rig) { EXPECT_EQ(rig.motion.optical_zoom_direction.load(), 0); }},
      {.name = "zoom to level 40",
       .json = R"({"cmd":"zoom","param":"0","value1":"40"})",
       .sent = {{kZoom, "09 00 00 8C 00", 3}},
       .then = [](auto& rig) { zoom_level_is(rig, 40); }},
      {.name = "zoom with an empty param is a level",
       .json = R"({"cmd":"zoom","value1":"40"})",
       .sent = {{kZoom, "09 00 00 8C 00", 3}},
       .then = [](auto& rig) { zoom_level_is(rig, 40); }},
      {.name = "zoom -4 is a level",
       .json = R"({"cmd":"zoom","param":"-4","value1":"150"})",
       .sent = {{kZoom, "09 00 00 C8 00", 3}},
       .then = [](auto& rig) { zoom_level_is(rig, 100); }},
      {.name = "zoom to a level at the highest int ends at 100",
       .json = R"({"cmd":"zoom","param":"0","value1":"2147483647"})",
       .sent = {{kZoom, "09 00 00 C8 00", 3}},
       .then = [](auto& rig) { zoom_level_is(rig, 100); }},
      {.name = "zoom to a level at the lowest int ends at 0",
       .json = R"({"cmd":"zoom","param":"0","value1":"-2147483648"})",
       .sent = {{kZoom, "09 00 00 64 00", 3}},
       .given = [](auto& rig) { rig.motion.digital_zoom_level = 40; },
       .then = [](auto& rig) { zoom_level_is(rig, 0); }},
      {.name = "zoom with a param beyond int is a level",
       .json = R"({"cmd":"zoom","param":"-99999999999","value1":"40"})",
       .sent = {{kZoom, "09 00 00 8C 00", 3}},
       .then = [](auto& rig) { zoom_level_is(rig, 40); }},
      {.name = "zoom to the level in force sends nothing",
       .json = R"({"cmd":"zoom","param":"7","value1":"40"})",
       .given = [](auto& rig) { rig.motion.digital_zoom_level = 40; }},

      {.name = "orientation lock",
       .json = R"({"cmd":"orientation","param":"lock"})",
       .sent = {{kButton, "00 00 00 00 02 91 00 00 00 93"}},
       .log = "set orientation lock\n"},
      {.name = "orientation unlock",
       .json = R"({"cmd":"orientation","param":"unlock"})",
       .sent = {{kButton, "00 00 00 00 0A 00 00 00 00 00"},
                {kButton, "00 00 00 00 00 00 00 00 00 00"},
                {kButton, "00 00 00 00 0A 00 00 00 00 00"},
                {kButton, "00 00 00 00 00 00 00 00 00 00"}},
       .log = "set orientation unlock\n"},
      {.name = "orientation lock while moving stops first",
       .json = R"({"cmd":"orientation","param":"lock"})",
       .sent = {{kSpeed, kStop}, {kButton, "00 00 00 00 02 91 00 00 00 93"}},
       .log = "set orientation lock\n",
       .given = moving},
      {.name = "orientation Lock is no param", .json = R"({"cmd":"orientation","param":"Lock"})"},

      {.name = "scenemode walk",
       .json = R"({"cmd":"scenemode","param":"walk"})",
       .sent = {{kGimbalParameters, "FF FF FF 00 FF FF FF FF"}},
       .log = "set scene mode walk\n"},
      {.name = "scenemode sport",
       .json = R"({"cmd":"scenemode","param":"sport"})",
       .sent = {{kGimbalParameters, "FF FF FF 02 FF FF FF FF"}},
       .log = "set scene mode sport\n"},
      {.name = "scenemode wearable",
       .json = R"({"cmd":"scenemode","param":"wearable"})",
       .sent = {{kGimbalParameters, "FF FF FF 03 FF FF FF FF"}},
       .log = "set scene mode wearable\n"},
      {.name = "scenemode run is no mode", .json = R"({"cmd":"scenemode","param":"run"})"},
      {.name = "pitch lock",
       .json = R"({"cmd":"pitch","param":"lock"})",
       .sent = {{kGimbalParameters, "FF FF FF FF 01 FF FF FF"}},
       .log = "set pitch lock\n"},
      {.name = "pitch unlock",
       .json = R"({"cmd":"pitch","param":"unlock"})",
       .sent = {{kGimbalParameters, "FF FF FF FF 00 FF FF FF"}},
       .log = "set pitch unlock\n"},
      {.name = "pitch free is no param", .json = R"({"cmd":"pitch","param":"free"})"},
      {.name = "zoomadjustedsmoothtrack 1",
       .json = R"({"cmd":"zoomadjustedsmoothtrack","value1":"1"})",
       .sent = {{kGimbalParameters, "FF FF FF FF FF 01 FF FF"}},
       .log = "set Zoom Adjusted Smoothtrack to 1\n"},
      {.name = "zoomadjustedsmoothtrack 0",
       .json = R"({"cmd":"zoomadjustedsmoothtrack","value1":"0"})",
       .sent = {{kGimbalParameters, "FF FF FF FF FF 00 FF FF"}},
       .log = "set Zoom Adjusted Smoothtrack to 0\n"},
  };
  return cases;
}

TEST(GimbalCommands, MoveTheGimbalAndTheZoom) {
  expect_cases(gimbal_cases());
}

TEST(GimbalCommands, WithTheLinkDownOnlyTheLogLinesAndStateChangesRemain) {
  expect_cases_with_link_down(gimbal_cases());
}

// A command, or control loop passes, and every datagram that follows.
struct Step {
  const char* what;  // a JSON command, or nullptr for `passes` passes
  int passes = 0;
  std::vector<Sent> sent = {};
};

void run_steps(const char* name, const std::vector<Step>& steps,
               const std::function<void(CommandsRig&)>& given) {
  SCOPED_TRACE(name);
  CommandsRig rig;
  if (given) given(rig);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + ": " + (step.what != nullptr ? step.what : "passes"));
    const int first_sequence = rig.peer.received();
    if (step.what != nullptr) rig.commands.handle_camera_command(step.what);
    for (int pass = 0; pass < step.passes; ++pass) rig.loop.run_pass();
    EXPECT_EQ(rig.peer.sent_packets(), datagrams(step.sent, first_sequence));
  }
}

TEST(GimbalCommands, TheControlLoopCarriesOnWhatTheyLeave) {
  const char* kZoomSpeed3 = R"({"cmd":"zoom","param":"-2","value1":"3"})";
  const char* kZoomSpeed0 = R"({"cmd":"zoom","param":"-2","value1":"0"})";
  const char* kMoverel10_20 = R"({"cmd":"position","param":"moverel","value1":"10","value2":"20"})";
  const char* kMoverel0_0 = R"({"cmd":"position","param":"moverel","value1":"0","value2":"0"})";
  const char* kMove = R"({"cmd":"position","param":"move","value1":"100","value2":"0"})";
  const Sent kMovingSpeed = {kSpeed, "0A 00 00 00 EC FF 90"};

  // Passes 0, 3, 6 and 9 step the zoom: 94, 97, 100, then 100 again.
  run_steps("zoom speed 3 from 91",
            {{kZoomSpeed3,
              10,
              {{kZoom, "09 00 00 C2 00", 3}, {kZoom, "09 00 00 C5 00", 3}, {kZoom, "09 00 00 C8 00", 3}}},
             {nullptr, 9},
             {kZoomSpeed0, 9}},
            [](CommandsRig& rig) { rig.motion.digital_zoom_level = 91; });
  run_steps("zoom speed -3 from 5",
            {{R"({"cmd":"zoom","param":"-2","value1":"-3"})",
              7,
              {{kZoom, "09 00 00 66 00", 3}, {kZoom, "09 00 00 64 00", 3}}}},
            [](CommandsRig& rig) { rig.motion.digital_zoom_level = 5; });
  // However fast a viewer asks the zoom to go, it goes to its end and stays
  // there: 100 at pass 0, nothing more at passes 3, 6 and 9.
  run_steps("zoom speed at the highest int from 91",
            {{R"({"cmd":"zoom","param":"-2","value1":"2147483647"})", 10, {{kZoom, "09 00 00 C8 00", 3}}},
             {nullptr, 30}},
            [](CommandsRig& rig) { rig.motion.digital_zoom_level = 91; });
  run_steps("zoom speed far beyond int from 91",
            {{R"({"cmd":"zoom","param":"-2","value1":"99999999999"})", 10, {{kZoom, "09 00 00 C8 00", 3}}},
             {nullptr, 30}},
            [](CommandsRig& rig) { rig.motion.digital_zoom_level = 91; });
  run_steps("zoom speed at the lowest int from 5",
            {{R"({"cmd":"zoom","param":"-2","value1":"-2147483648"})", 10, {{kZoom, "09 00 00 64 00", 3}}},
             {nullptr, 30}},
            [](CommandsRig& rig) { rig.motion.digital_zoom_level = 5; });
  run_steps("zoom speed 101 from 5 is one step to the end",
            {{R"({"cmd":"zoom","param":"-2","value1":"101"})", 10, {{kZoom, "09 00 00 C8 00", 3}}}},
            [](CommandsRig& rig) { rig.motion.digital_zoom_level = 5; });
  run_steps("zoom speed that is no number leaves the zoom alone",
            {{R"({"cmd":"zoom","param":"-2","value1":"fast"})", 10}},
            [](CommandsRig& rig) { rig.motion.digital_zoom_level = 50; });
  // Passes 0 and 5 of each ten stream the speed in force.
  run_steps("moverel, then still",
            {{kMoverel10_20, 10, {kMovingSpeed, kMovingSpeed}}, {kMoverel0_0, 10, {{kSpeed, kStop}}}}, {});
  run_steps("a move pauses the stream until the next relative move",
            {{kMoverel10_20, 1, {kMovingSpeed}},
             {kMove, 10, {{kAngle, "64 00 00 00 00 00 64 00 E0 04"}}},
             {kMoverel10_20, 10, {kMovingSpeed, kMovingSpeed}}},
            {});
  // A speed at an end of int streams the end of the speed field, not its
  // low 16 bits (-2147483647 would go out as +1).
  run_steps("moverel at the ends of int",
            {{R"({"cmd":"position","param":"moverel","value1":"-2147483648","value2":"2147483647"})",
              5,
              {{kSpeed, "01 80 00 00 01 80 90"}}}},
            {});
}

}  // namespace
}  // namespace qbx::test
