// The camera command handler: parsing and dispatch, the image, exposure,
// focus and video settings and the maintenance commands, each row with the
// exact datagrams and log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/camera_commands/camera_command_router.h"
#include "tests/support/sandbox.h"
#include "tests/unit/camera_commands_fixture.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kModePacket = "09 01 40 02 10";

void camera_disabled_is(CommandsRig& rig, bool disabled) {
  EXPECT_EQ(rig.records.config_record().camera_disabled, disabled) << "camera_disabled";
}

void disable_camera(CommandsRig& rig) {
  rig.records.config_record().camera_disabled = true;
}

// Texts that are no command: nothing is sent, logged or changed.
TEST(CameraCommands, TextsThatAreNoCommandDoNothing) {
  const char* texts[] = {
      "",
      "not json",
      R"({"cmd":"camera","param":"disable")",  // cut short
      R"(["camera","disable"])",
      R"([{"cmd":"camera","param":"disable"}])",
      R"({"cmd":"selfdestruct","param":"now"})",
      R"({"param":"disable"})",
      R"({"cmd":5,"param":"disable"})",
      R"({"cmd":"camera","param":["disable"]})",
      R"({"cmd":"Camera","param":"disable"})",
      R"({"cmd":"camera","param":"Disable"})",
      R"({"cmd":"camera ","param":"disable"})",
      R"({"cmd":"time","value1":20240131235959})",
      R"({"cmd":"updateparam","name":"rec_enabled","value":"1"})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    CommandsRig rig;
    const Outcome outcome = run_command(rig, text);
    EXPECT_EQ(outcome.packets, std::vector<std::string>{});
    EXPECT_EQ(outcome.log, "");
    EXPECT_EQ(outcome.printed, "");
    camera_disabled_is(rig, false);
    EXPECT_TRUE(rig.camera.clock_sync_pending.load());
  }
}

TEST(CameraCommands, CameraEnableDisableAndMode) {
  expect_cases({
      {.name = "disable",
       .json = R"({"cmd":"camera","param":"disable"})",
       .then = [](auto& rig) { camera_disabled_is(rig, true); }},
      {.name = "member names in capitals match",
       .json = R"({"CMD":"camera","PARAM":"disable"})",
       .then = [](auto& rig) { camera_disabled_is(rig, true); }},
      {.name = "member names in mixed case match",
       .json = R"({"Cmd":"camera","pArAm":"disable"})",
       .then = [](auto& rig) { camera_disabled_is(rig, true); }},
      {.name = "a value in capitals does not",
       .json = R"({"cmd":"Camera","param":"disable"})",
       .then = [](auto& rig) { camera_disabled_is(rig, false); }},
      {.name = "enable",
       .json = R"({"cmd":"camera","param":"enable"})",
       .given = disable_camera,
       .then = [](auto& rig) { camera_disabled_is(rig, false); }},
      {.name = "ENABLE is no param",
       .json = R"({"cmd":"camera","param":"ENABLE"})",
       .given = disable_camera,
       .then = [](auto& rig) { camera_disabled_is(rig, true); }},
      {.name = "mode video",
       .json = R"({"cmd":"camera","param":"mode","value1":"video"})",
       .sent = {{kModePacket, "01"}},
       .log = "set mode video\n"},
      {.name = "mode photo",
       .json = R"({"cmd":"camera","param":"mode","value1":"photo"})",
       .sent = {{kModePacket, "00"}},
       .log = "set mode photo\n"},
      {.name = "mode Video is no mode", .json = R"({"cmd":"camera","param":"mode","value1":"Video"})"},
      {.name = "mode without a value", .json = R"({"cmd":"camera","param":"mode"})"},
  });
}

const std::vector<CommandCase>& exposure_cases() {
  static const std::vector<CommandCase> cases = {
      {.name = "exposure point 5",
       .json = R"({"cmd":"exposure","param":"point","value1":"5"})",
       .sent = {{"02 01 40 02 68", "00"}, {"02 01 40 02 32", "05"}},
       .log = "set auto exposure off\nset exposure point 5\n"},
      {.name = "exposure point 300 keeps its low byte",
       .json = R"({"cmd":"exposure","param":"point","value1":"300"})",
       .sent = {{"02 01 40 02 68", "00"}, {"02 01 40 02 32", "2C"}},
       .log = "set auto exposure off\nset exposure point 44\n"},
      {.name = "exposure point without a number is spot 0",
       .json = R"({"cmd":"exposure","param":"point","value1":"left"})",
       .sent = {{"02 01 40 02 68", "00"}, {"02 01 40 02 32", "00"}},
       .log = "set auto exposure off\nset exposure point 0\n"},
      {.name = "exposure center",
       .json = R"({"cmd":"exposure","param":"center"})",
       .sent = {{"02 01 40 02 68", "00"}, {"02 01 40 02 22", "00"}},
       .log = "set auto exposure off\nset exposure to center\n"},
      {.name = "auto exposure lock",
       .json = R"({"cmd":"exposure","param":"auto","value1":"lock"})",
       .sent = {{"02 01 40 02 68", "01"}},
       .log = "set auto exposure locked\n"},
      {.name = "auto exposure unlock",
       .json = R"({"cmd":"exposure","param":"auto","value1":"unlock"})",
       .sent = {{"02 01 40 02 68", "00"}},
       .log = "set auto exposure unlocked\n"},
      {.name = "auto exposure toggle is no value",
       .json = R"({"cmd":"exposure","param":"auto","value1":"toggle"})"},
      {.name = "exposure spot is no param", .json = R"({"cmd":"exposure","param":"spot","value1":"5"})"},

      {.name = "video_mode auto",
       .json = R"({"cmd":"video_mode","param":"auto"})",
       .sent = {{"02 01 40 02 1E", "01 00"}},
       .log = "set image mode auto\n"},
      {.name = "video_mode manual",
       .json = R"({"cmd":"video_mode","param":"manual"})",
       .sent = {{"02 01 40 02 1E", "04 00"}},
       .log = "set image mode manual\n"},
      {.name = "video_mode program only logs",
       .json = R"({"cmd":"video_mode","param":"program"})",
       .log = "set image mode program\n"},
      {.name = "shutter 1/1000",
       .json = R"({"cmd":"shutter","param":"1000"})",
       .sent = {{"02 01 40 02 28", "01 E8 83 00"}},
       .log = "set shutter 1000\n"},
      {.name = "shutter 3.2 s",
       .json = R"({"cmd":"shutter","param":"3.2s"})",
       .sent = {{"02 01 40 02 28", "01 03 00 02"}},
       .log = "set shutter 3.2s\n"},
      {.name = "shutter 1/1000 as a fraction is unknown",
       .json = R"({"cmd":"shutter","param":"1/1000"})",
       .sent = {{"02 01 40 02 28", "01 00 00 00"}},
       .log = "set shutter 1/1000\n"},
      {.name = "aperture 2.8",
       .json = R"({"cmd":"aperture","param":"2.8"})",
       .sent = {{"02 01 40 02 26", "18 01"}},
       .log = "set aperture 2.80\n"},
      {.name = "aperture f/16 reads as 0",
       .json = R"({"cmd":"aperture","param":"f/16"})",
       .sent = {{"02 01 40 02 26", "00 00"}},
       .log = "set aperture 0.00\n"},
      {.name = "iso auto",
       .json = R"({"cmd":"iso","param":"auto"})",
       .sent = {{"02 01 40 02 2A", "00"}},
       .log = "set iso 0\n"},
      {.name = "iso 100",
       .json = R"({"cmd":"iso","param":"100"})",
       .sent = {{"02 01 40 02 2A", "03"}},
       .log = "set iso 100\n"},
      {.name = "iso 200",
       .json = R"({"cmd":"iso","param":"200"})",
       .sent = {{"02 01 40 02 2A", "04"}},
       .log = "set iso 200\n"},
      {.name = "iso 400",
       .json = R"({"cmd":"iso","param":"400"})",
       .sent = {{"02 01 40 02 2A", "05"}},
       .log = "set iso 400\n"},
      {.name = "iso 800",
       .json = R"({"cmd":"iso","param":"800"})",
       .sent = {{"02 01 40 02 2A", "06"}},
       .log = "set iso 800\n"},
      {.name = "iso 1600",
       .json = R"({"cmd":"iso","param":"1600"})",
       .sent = {{"02 01 40 02 2A", "07"}},
       .log = "set iso 1600\n"},
      {.name = "iso 3200",
       .json = R"({"cmd":"iso","param":"3200"})",
       .sent = {{"02 01 40 02 2A", "08"}},
       .log = "set iso 3200\n"},
      {.name = "iso 6400",
       .json = R"({"cmd":"iso","param":"6400"})",
       .sent = {{"02 01 40 02 2A", "09"}},
       .log = "set iso 6400\n"},
      {.name = "iso 12800 is no choice", .json = R"({"cmd":"iso","param":"12800"})"},
      {.name = "iso Auto is no choice", .json = R"({"cmd":"iso","param":"Auto"})"},
      {.name = "iso 0100 is no choice", .json = R"({"cmd":"iso","param":"0100"})"},
      {.name = "ev -2.3",
       .json = R"({"cmd":"ev","param":"-2.3"})",
       .sent = {{"02 01 40 02 2E", "09"}},
       .log = "set EV -2.3\n"},
      {.name = "ev 0.5 is no step", .json = R"({"cmd":"ev","param":"0.5"})", .log = "set EV 0.5\n"},
  };
  return cases;
}

TEST(CameraCommands, ExposureSettings) {
  expect_cases(exposure_cases());
}

const std::vector<CommandCase>& image_cases() {
  static const std::vector<CommandCase> cases = {
      {.name = "color d-log",
       .json = R"({"cmd":"color","param":"d-log"})",
       .sent = {{"02 01 40 02 42", "17"}},
       .log = "set color d-log\n"},
      {.name = "color d-cinelike",
       .json = R"({"cmd":"color","param":"d-cinelike"})",
       .sent = {{"02 01 40 02 42", "06"}},
       .log = "set color d-cinelike\n"},
      {.name = "color none",
       .json = R"({"cmd":"color","param":"none"})",
       .sent = {{"02 01 40 02 42", "00"}},
       .log = "set color none\n"},
      {.name = "color art",
       .json = R"({"cmd":"color","param":"art"})",
       .sent = {{"02 01 40 02 42", "01"}},
       .log = "set color art\n"},
      {.name = "color black white",
       .json = R"({"cmd":"color","param":"black white"})",
       .sent = {{"02 01 40 02 42", "04"}},
       .log = "set color black white\n"},
      {.name = "color vivid",
       .json = R"({"cmd":"color","param":"vivid"})",
       .sent = {{"02 01 40 02 42", "05"}},
       .log = "set color vivid\n"},
      {.name = "color beach",
       .json = R"({"cmd":"color","param":"beach"})",
       .sent = {{"02 01 40 02 42", "0E"}},
       .log = "set color beach\n"},
      {.name = "color dream",
       .json = R"({"cmd":"color","param":"dream"})",
       .sent = {{"02 01 40 02 42", "10"}},
       .log = "set color dream\n"},
      {.name = "color classic",
       .json = R"({"cmd":"color","param":"classic"})",
       .sent = {{"02 01 40 02 42", "12"}},
       .log = "set color classic\n"},
      {.name = "color nostalgia",
       .json = R"({"cmd":"color","param":"nostalgia"})",
       .sent = {{"02 01 40 02 42", "13"}},
       .log = "set color nostalgia\n"},
      {.name = "color portrait",
       .json = R"({"cmd":"color","param":"portrait"})",
       .sent = {{"02 01 40 02 42", "07"}},
       .log = "set color portrait\n"},
      {.name = "color sepia is no colour", .json = R"({"cmd":"color","param":"sepia"})"},
      {.name = "color black-white is no colour", .json = R"({"cmd":"color","param":"black-white"})"},

      {.name = "scene standard",
       .json = R"({"cmd":"scene","param":"standard"})",
       .sent = {{"02 01 40 00 05", "03 3A 01 00 3C 01 00 38 01 00"}},
       .log = "set image scene standard\n"},
      {.name = "scene scenery",
       .json = R"({"cmd":"scene","param":"scenery"})",
       .sent = {{"02 01 40 00 05", "03 3A 01 01 3C 01 00 38 01 01"}},
       .log = "set image scene scenery\n"},
      {.name = "scene soft",
       .json = R"({"cmd":"scene","param":"soft"})",
       .sent = {{"02 01 40 00 05", "03 3A 01 00 3C 01 00 38 01 FF"}},
       .log = "set image scene soft\n"},
      {.name = "scene custom",
       .json = R"({"cmd":"scene","param":"custom"})",
       .sent = {{"02 01 40 00 05", "03 3A 01 01 3C 01 00 38 01 00"}},
       .log = "set image scene custom\n"},
      {.name = "scene night is no scene", .json = R"({"cmd":"scene","param":"night"})"},

      {.name = "wb auto",
       .json = R"({"cmd":"wb","param":"auto"})",
       .sent = {{"02 01 40 02 2C", "00 44"}},
       .log = "set wb auto \n"},
      {.name = "wb sunny",
       .json = R"({"cmd":"wb","param":"sunny"})",
       .sent = {{"02 01 40 02 2C", "01 30"}},
       .log = "set wb sunny \n"},
      {.name = "wb cloudy",
       .json = R"({"cmd":"wb","param":"cloudy"})",
       .sent = {{"02 01 40 02 2C", "02 40"}},
       .log = "set wb cloudy \n"},
      {.name = "wb incandescent",
       .json = R"({"cmd":"wb","param":"incandescent"})",
       .sent = {{"02 01 40 02 2C", "04 44"}},
       .log = "set wb incandescent \n"},
      {.name = "wb neon",
       .json = R"({"cmd":"wb","param":"neon"})",
       .sent = {{"02 01 40 02 2C", "05 19"}},
       .log = "set wb neon \n"},
      {.name = "wb custom 5600",
       .json = R"({"cmd":"wb","param":"custom","value1":"5600"})",
       .sent = {{"02 01 40 02 2C", "06 38"}},
       .log = "set wb custom 5600\n"},
      {.name = "wb custom 1950 truncates toward zero",
       .json = R"({"cmd":"wb","param":"custom","value1":"1950"})",
       .sent = {{"02 01 40 02 2C", "06 14"}},
       .log = "set wb custom 1950\n"},
      {.name = "wb custom 1900 sends nothing",
       .json = R"({"cmd":"wb","param":"custom","value1":"1900"})",
       .log = "set wb custom 1900\n"},
      {.name = "wb custom 10000",
       .json = R"({"cmd":"wb","param":"custom","value1":"10000"})",
       .sent = {{"02 01 40 02 2C", "06 64"}},
       .log = "set wb custom 10000\n"},
      // The level is one byte: 255 at 25500 K, and no higher above it.
      {.name = "wb custom 25500 is the highest level",
       .json = R"({"cmd":"wb","param":"custom","value1":"25500"})",
       .sent = {{"02 01 40 02 2C", "06 FF"}},
       .log = "set wb custom 25500\n"},
      {.name = "wb custom 25600 stays at the highest level",
       .json = R"({"cmd":"wb","param":"custom","value1":"25600"})",
       .sent = {{"02 01 40 02 2C", "06 FF"}},
       .log = "set wb custom 25600\n"},
      {.name = "wb custom at the highest int stays at the highest level",
       .json = R"({"cmd":"wb","param":"custom","value1":"2147483647"})",
       .sent = {{"02 01 40 02 2C", "06 FF"}},
       .log = "set wb custom 2147483647\n"},
      {.name = "wb custom beyond int stays at the highest level",
       .json = R"({"cmd":"wb","param":"custom","value1":"99999999999"})",
       .sent = {{"02 01 40 02 2C", "06 FF"}},
       .log = "set wb custom 99999999999\n"},
      {.name = "wb custom that is no number sends nothing",
       .json = R"({"cmd":"wb","param":"custom","value1":"warm"})",
       .log = "set wb custom warm\n"},
      {.name = "wb custom at the lowest int sends nothing",
       .json = R"({"cmd":"wb","param":"custom","value1":"-99999999999"})",
       .log = "set wb custom -99999999999\n"},
      {.name = "wb daylight is no preset", .json = R"({"cmd":"wb","param":"daylight","value1":"5600"})"},

      {.name = "hystogram on",
       .json = R"({"cmd":"hystogram","param":"1"})",
       .sent = {{"02 01 40 02 60", "01"}}},
      {.name = "hystogram off",
       .json = R"({"cmd":"hystogram","param":"0"})",
       .sent = {{"02 01 40 02 60", "00"}}},
      {.name = "hystogram on is no switch", .json = R"({"cmd":"hystogram","param":"on"})"},
  };
  return cases;
}

TEST(CameraCommands, ColourSceneWhiteBalanceAndHistogram) {
  expect_cases(image_cases());
}

void autofocus_active(CommandsRig& rig) {
  rig.hud.autofocus_active = 1;
}

const std::vector<CommandCase>& focus_cases() {
  static const std::vector<CommandCase> cases = {
      {.name = "type mf in autofocus",
       .json = R"({"cmd":"focus","param":"type","value1":"mf"})",
       .sent = {{"02 01 40 02 24", "00"}},
       .log = "set focus type MF\n",
       .given = autofocus_active},
      {.name = "type mf already in manual focus", .json = R"({"cmd":"focus","param":"type","value1":"mf"})"},
      {.name = "type af",
       .json = R"({"cmd":"focus","param":"type","value1":"af"})",
       .sent = {{"02 01 40 02 24", "01"}, {"02 01 40 02 FA", "00"}},
       .log = "set focus type AF\n",
       .given = [](auto& rig) { rig.hud.focus_mode = 1; },
       .then = [](const auto& rig) { EXPECT_EQ(rig.hud.focus_mode, 0) << "focus_mode"; }},
      {.name = "type afunlim",
       .json = R"({"cmd":"focus","param":"type","value1":"afunlim"})",
       .sent = {{"02 01 40 02 24", "01"}, {"02 01 40 02 FA", "01"}},
       .log = "set focus type AF unlim\n",
       .then = [](const auto& rig) { EXPECT_EQ(rig.hud.focus_mode, 1) << "focus_mode"; }},
      {.name = "type AF is no type", .json = R"({"cmd":"focus","param":"type","value1":"AF"})"},
      {.name = "point",
       .json = R"({"cmd":"focus","param":"point","value1":"0.25","value2":"0.75"})",
       .sent = {{"02 01 40 02 24", "01"},
                {"02 01 40 02 FA", "00"},
                {"02 01 40 02 30", "00 00 80 3E 00 00 40 3F"}},
       .log = "set focus type AF\nset focus point 0.250000,0.750000\n"},
      {.name = "point beyond the frame holds at its edges",
       .json = R"({"cmd":"focus","param":"point","value1":"2","value2":"-1"})",
       .sent = {{"02 01 40 02 24", "01"},
                {"02 01 40 02 FA", "00"},
                {"02 01 40 02 30", "00 00 80 3F 00 00 00 00"}},
       .log = "set focus type AF\nset focus point 1.000000,0.000000\n"},
      {.name = "point beyond double holds at the frame's edges",
       .json = R"({"cmd":"focus","param":"point","value1":"-1e999","value2":"1e999"})",
       .sent = {{"02 01 40 02 24", "01"},
                {"02 01 40 02 FA", "00"},
                {"02 01 40 02 30", "00 00 00 00 00 00 80 3F"}},
       .log = "set focus type AF\nset focus point 0.000000,1.000000\n"},
      {.name = "point nan is 0",
       .json = R"({"cmd":"focus","param":"point","value1":"nan","value2":"0.5"})",
       .sent = {{"02 01 40 02 24", "01"},
                {"02 01 40 02 FA", "00"},
                {"02 01 40 02 30", "00 00 00 00 00 00 00 3F"}},
       .log = "set focus type AF\nset focus point 0.000000,0.500000\n"},
      {.name = "manual 50 % of 1000 in autofocus",
       .json = R"({"cmd":"focus","param":"manual","value1":"50"})",
       .sent = {{"02 01 40 02 24", "00"}, {"02 01 40 02 95", "F4 01"}},
       .log = "set focus type MF\nset manual focus 500 (50%)\n",
       .given =
           [](auto& rig) {
             autofocus_active(rig);
             rig.camera.focus_range_max = 1000;
           }},
      {.name = "manual 33.3 % of 1000 in manual focus",
       .json = R"({"cmd":"focus","param":"manual","value1":"33.3"})",
       .sent = {{"02 01 40 02 95", "4D 01"}},
       .log = "set manual focus 333 (33%)\n",
       .given = [](auto& rig) { rig.camera.focus_range_max = 1000; }},
      // The percent is held to 0-100 before it scales the focus range, so a
      // position never wraps round the 16-bit field to the far end.
      {.name = "manual -5 % holds at 0",
       .json = R"({"cmd":"focus","param":"manual","value1":"-5"})",
       .sent = {{"02 01 40 02 95", "00 00"}},
       .log = "set manual focus 0 (0%)\n",
       .given = [](auto& rig) { rig.camera.focus_range_max = 1000; }},
      {.name = "manual 150 % holds at 100",
       .json = R"({"cmd":"focus","param":"manual","value1":"150"})",
       .sent = {{"02 01 40 02 95", "E8 03"}},
       .log = "set manual focus 1000 (100%)\n",
       .given = [](auto& rig) { rig.camera.focus_range_max = 1000; }},
      {.name = "manual beyond double holds at 100",
       .json = R"({"cmd":"focus","param":"manual","value1":"1e999"})",
       .sent = {{"02 01 40 02 95", "E8 03"}},
       .log = "set manual focus 1000 (100%)\n",
       .given = [](auto& rig) { rig.camera.focus_range_max = 1000; }},
      {.name = "manual below double holds at 0",
       .json = R"({"cmd":"focus","param":"manual","value1":"-1e999"})",
       .sent = {{"02 01 40 02 95", "00 00"}},
       .log = "set manual focus 0 (0%)\n",
       .given = [](auto& rig) { rig.camera.focus_range_max = 1000; }},
      {.name = "manual nan is 0",
       .json = R"({"cmd":"focus","param":"manual","value1":"nan"})",
       .sent = {{"02 01 40 02 95", "00 00"}},
       .log = "set manual focus 0 (0%)\n",
       .given = [](auto& rig) { rig.camera.focus_range_max = 1000; }},
      {.name = "manual that is no number is 0",
       .json = R"({"cmd":"focus","param":"manual","value1":"near"})",
       .sent = {{"02 01 40 02 95", "00 00"}},
       .log = "set manual focus 0 (0%)\n",
       .given = [](auto& rig) { rig.camera.focus_range_max = 1000; }},
      {.name = "manual 50 before any lens report, in autofocus",
       .json = R"({"cmd":"focus","param":"manual","value1":"50"})",
       .sent = {{"02 01 40 02 24", "00"}},
       .log = "set focus type MF\n",
       .given = autofocus_active},
      {.name = "manual 50 before any lens report, in manual focus",
       .json = R"({"cmd":"focus","param":"manual","value1":"50"})"},
      {.name = "mfa 1 keeps the AF assistant",
       .json = R"({"cmd":"focus","param":"mfa","value1":"1"})",
       .sent = {{"02 01 40 02 9A", "03"}},
       .log = "set MF assistant to 1\n",
       .given = [](auto& rig) { rig.camera.focus_assistant_flags = 2; }},
      {.name = "mfa 0 keeps the AF assistant",
       .json = R"({"cmd":"focus","param":"mfa","value1":"0"})",
       .sent = {{"02 01 40 02 9A", "02"}},
       .log = "set MF assistant to 0\n",
       .given = [](auto& rig) { rig.camera.focus_assistant_flags = 3; }},
      {.name = "mfa 1 without the AF assistant",
       .json = R"({"cmd":"focus","param":"mfa","value1":"1"})",
       .sent = {{"02 01 40 02 9A", "01"}},
       .log = "set MF assistant to 1\n",
       .given = [](auto& rig) { rig.camera.focus_assistant_flags = 1; }},
      {.name = "afa 1 keeps the MF assistant",
       .json = R"({"cmd":"focus","param":"afa","value1":"1"})",
       .sent = {{"02 01 40 02 9A", "03"}},
       .log = "set AF assistant to 1\n",
       .given = [](auto& rig) { rig.camera.focus_assistant_flags = 1; }},
      {.name = "afa 0 keeps the MF assistant",
       .json = R"({"cmd":"focus","param":"afa","value1":"0"})",
       .sent = {{"02 01 40 02 9A", "01"}},
       .log = "set AF assistant to 0\n",
       .given = [](auto& rig) { rig.camera.focus_assistant_flags = 3; }},
      {.name = "afa 1 without the MF assistant",
       .json = R"({"cmd":"focus","param":"afa","value1":"1"})",
       .sent = {{"02 01 40 02 9A", "02"}},
       .log = "set AF assistant to 1\n",
       .given = [](auto& rig) { rig.camera.focus_assistant_flags = 2; }},
      // Each assistant is one bit: whatever else a viewer sends for it is
      // on or off, and never reaches the other one's bit.
      {.name = "mfa 2 is on and leaves the AF assistant off",
       .json = R"({"cmd":"focus","param":"mfa","value1":"2"})",
       .sent = {{"02 01 40 02 9A", "01"}},
       .log = "set MF assistant to 1\n"},
      {.name = "mfa -1 is off and keeps the AF assistant",
       .json = R"({"cmd":"focus","param":"mfa","value1":"-1"})",
       .sent = {{"02 01 40 02 9A", "02"}},
       .log = "set MF assistant to 0\n",
       .given = [](auto& rig) { rig.camera.focus_assistant_flags = 2; }},
      {.name = "afa 128 is on",
       .json = R"({"cmd":"focus","param":"afa","value1":"128"})",
       .sent = {{"02 01 40 02 9A", "02"}},
       .log = "set AF assistant to 1\n"},
      {.name = "afa at the highest int is on and keeps the MF assistant off",
       .json = R"({"cmd":"focus","param":"afa","value1":"2147483647"})",
       .sent = {{"02 01 40 02 9A", "02"}},
       .log = "set AF assistant to 1\n"},
      {.name = "afa at the lowest int is off",
       .json = R"({"cmd":"focus","param":"afa","value1":"-2147483648"})",
       .sent = {{"02 01 40 02 9A", "01"}},
       .log = "set AF assistant to 0\n",
       .given = [](auto& rig) { rig.camera.focus_assistant_flags = 3; }},
      {.name = "realtime 1",
       .json = R"({"cmd":"focus","param":"realtime","value1":"1"})",
       .sent = {{"02 04 40 04 35", "FF FF FF FF FF FF 01 FF"}},
       .log = "set Real-time AF to 1\n"},
      {.name = "realtime 0",
       .json = R"({"cmd":"focus","param":"realtime","value1":"0"})",
       .sent = {{"02 04 40 04 35", "FF FF FF FF FF FF 00 FF"}},
       .log = "set Real-time AF to 0\n"},
      {.name = "focus near is no param", .json = R"({"cmd":"focus","param":"near","value1":"1"})"},
  };
  return cases;
}

TEST(CameraCommands, Focus) {
  expect_cases(focus_cases());
}

CommandCase resolution(const std::string& text, const char* codes, const char* short_codes) {
  return {.name = text,
          .json = R"({"cmd":"video_resolution","param":")" + text + R"("})",
          .sent = {{"02 01 40 02 18", codes}, {"02 01 40 02 AF", short_codes}},
          .log = "set video resolution " + text + "\n"};
}

const std::vector<CommandCase>& video_cases() {
  static const std::vector<CommandCase> cases = [] {
    std::vector<CommandCase> all = {
        resolution("4096x2160@25", "16 02 00 00 00", "16 02"),
        resolution("4096x2160@24", "16 01 00 00 00", "16 01"),
        resolution("3840x2160@30", "10 03 00 00 00", "10 03"),
        resolution("3840x2160@25", "10 02 00 00 00", "10 02"),
        resolution("3840x2160@24", "10 01 00 00 00", "10 01"),
        resolution("2704x1520@30", "18 03 00 00 00", "18 03"),
        resolution("2704x1520@25", "18 02 00 00 00", "18 02"),
        resolution("2704x1520@24", "18 01 00 00 00", "18 01"),
        resolution("1920x1080@60", "0A 06 00 00 00", "0A 06"),
        resolution("1920x1080@50", "0A 05 00 00 00", "0A 05"),
        resolution("1920x1080@48", "0A 04 00 00 00", "0A 04"),
        resolution("1920x1080@30", "0A 03 00 00 00", "0A 03"),
        resolution("1920x1080@25", "0A 02 00 00 00", "0A 02"),
        resolution("1920x1080@24", "0A 01 00 00 00", "0A 01"),
        resolution("1280x720@60", "04 06 00 00 00", "04 06"),
        resolution("1280x720@50", "04 05 00 00 00", "04 05"),
        resolution("1280x720@48", "04 04 00 00 00", "04 04"),
        resolution("1280x720@30", "04 03 00 00 00", "04 03"),
        resolution("1280x720@25", "04 02 00 00 00", "04 02"),
        resolution("1280x720@24", "04 01 00 00 00", "04 01"),
        resolution("1920x1080@120", "0A 07 00 00 00", "0A 07"),
    };
    const std::vector<CommandCase> others = {
        {.name = "1920x1080@100 is not offered",
         .json = R"({"cmd":"video_resolution","param":"1920x1080@100"})"},
        {.name = "1920x1080 without a rate", .json = R"({"cmd":"video_resolution","param":"1920x1080"})"},
        {.name = "aspect 4:3",
         .json = R"({"cmd":"video_aspect","param":"4:3"})",
         .sent = {{"02 01 40 02 12", "00 00"}},
         .log = "set image aspect ratio 4:3\n"},
        {.name = "aspect 16:9",
         .json = R"({"cmd":"video_aspect","param":"16:9"})",
         .sent = {{"02 01 40 02 12", "00 01"}},
         .log = "set image aspect ratio 16:9\n"},
        {.name = "aspect 21:9 is no ratio", .json = R"({"cmd":"video_aspect","param":"21:9"})"},
        {.name = "video_std PAL twice",
         .json = R"({"cmd":"video_std","param":"PAL"})",
         .sent = {{"02 01 40 02 66", "00", 2}},
         .log = "set video standard PAL\n"},
        {.name = "video_std NTSC twice",
         .json = R"({"cmd":"video_std","param":"NTSC"})",
         .sent = {{"02 01 40 02 66", "01", 2}},
         .log = "set video standard NTSC\n"},
        {.name = "video_std pal is no standard", .json = R"({"cmd":"video_std","param":"pal"})"},
        {.name = "antiflicker auto",
         .json = R"({"cmd":"antiflicker","param":"auto"})",
         .sent = {{"02 01 40 02 46", "00"}},
         .log = "set anti-flicker auto\n"},
        {.name = "antiflicker 50",
         .json = R"({"cmd":"antiflicker","param":"50"})",
         .sent = {{"02 01 40 02 46", "01"}},
         .log = "set anti-flicker 50\n"},
        {.name = "antiflicker 60",
         .json = R"({"cmd":"antiflicker","param":"60"})",
         .sent = {{"02 01 40 02 46", "02"}},
         .log = "set anti-flicker 60\n"},
        {.name = "antiflicker 55 is no mode", .json = R"({"cmd":"antiflicker","param":"55"})"},
    };
    all.insert(all.end(), others.begin(), others.end());
    return all;
  }();
  return cases;
}

TEST(CameraCommands, VideoFormat) {
  expect_cases(video_cases());
}

// A new aspect ratio changes the video format: panelview is restarted (the
// box's scripts start it again in the new format).
TEST(CameraCommands, AspectRatioRestartsTheDisplay) {
  for (const char* ratio : {"4:3", "16:9"}) {
    SCOPED_TRACE(ratio);
    clear_stub_calls("killall");
    CommandsRig rig;
    run_command(rig, (std::string(R"({"cmd":"video_aspect","param":")") + ratio + R"("})").c_str());
    EXPECT_TRUE(wait_until([] { return !stub_calls("killall").empty(); }, 5s));
    EXPECT_EQ(stub_calls("killall"), (std::vector<StubCall>{{"killall", "-q", "panelview"}}));
  }
}

const std::vector<CommandCase>& maintenance_cases() {
  static const std::vector<CommandCase> cases = {
      {.name = "calibratefocus",
       .json = R"({"cmd":"calibratefocus"})",
       .sent = {{"02 01 40 02 A4", "01 01 00"}},
       .log = "calibrate focus\n"},
      {.name = "formatmicrosd",
       .json = R"({"cmd":"formatmicrosd"})",
       .sent = {{"02 01 40 02 72", ""}},
       .log = "format microSD card\n"},
      {.name = "formatssd",
       .json = R"({"cmd":"formatssd"})",
       .sent = {{"02 01 40 02 A1", "00"}, {"02 07 80 00 0E", "00"}},
       .log = "format SSD card\n"},
      {.name = "time 2024-01-31 23:59:59",
       .json = R"({"cmd":"time","value1":"20240131235959"})",
       .sent = {{"02 01 40 02 54", "E8 07 01 1F 17 3B 3B"}},
       .then =
           [](const auto& rig) {
             EXPECT_FALSE(rig.camera.clock_sync_pending.load()) << "clock_sync_pending";
           }},
      {.name = "time with more digits takes the first fourteen",
       .json = R"({"cmd":"time","value1":"2023122413453099"})",
       .sent = {{"02 01 40 02 54", "E7 07 0C 18 0D 2D 1E"}},
       .then =
           [](const auto& rig) {
             EXPECT_FALSE(rig.camera.clock_sync_pending.load()) << "clock_sync_pending";
           }},
      // Each field is held to its place in the calendar.
      {.name = "time beyond the calendar holds each field at its end",
       .json = R"({"cmd":"time","value1":"20241345256199"})",
       .sent = {{"02 01 40 02 54", "E8 07 0C 1F 17 3B 3B"}}},
      {.name = "time with zero fields holds month and day at 1",
       .json = R"({"cmd":"time","value1":"20240000000000"})",
       .sent = {{"02 01 40 02 54", "E8 07 01 01 00 00 00"}}},
      {.name = "time with a negative year holds it at 0",
       .json = R"({"cmd":"time","value1":"-001013123-9-9"})",
       .sent = {{"02 01 40 02 54", "00 00 01 1F 17 00 00"}}},
      {.name = "time one digit short sets nothing",
       .json = R"({"cmd":"time","value1":"2024013123595"})",
       .then =
           [](const auto& rig) {
             EXPECT_TRUE(rig.camera.clock_sync_pending.load()) << "clock_sync_pending";
           }},
      {.name = "time without a value sets nothing",
       .json = R"({"cmd":"time"})",
       .then =
           [](const auto& rig) {
             EXPECT_TRUE(rig.camera.clock_sync_pending.load()) << "clock_sync_pending";
           }},
      {.name = "power sleep",
       .json = R"({"cmd":"power","param":"sleep"})",
       .sent = {{"02 09 40 09 51", "01"}}},
      {.name = "power wakeup",
       .json = R"({"cmd":"power","param":"wakeup"})",
       .sent = {{"02 09 40 09 51", "02"}}},
      {.name = "power restart",
       .json = R"({"cmd":"power","param":"restart"})",
       .sent = {{"02 09 40 09 51", "03"}}},
      {.name = "power shutdown",
       .json = R"({"cmd":"power","param":"shutdown"})",
       .sent = {{"02 09 40 09 51", "04"}}},
      {.name = "power off is no action", .json = R"({"cmd":"power","param":"off"})"},
      {.name = "resetcamera", .json = R"({"cmd":"resetcamera"})", .sent = {{"02 01 40 02 78", "00"}}},
      {.name = "wifi mode 5.8",
       .json = R"({"cmd":"wifi","param":"mode","value1":"5.8"})",
       .sent = {{"02 07 40 07 10", "01"}, {"02 07 40 07 15", ""}},
       .log = "Set Osmo Wi-Fi mode to 5.8\n"},
      {.name = "wifi mode 2.4",
       .json = R"({"cmd":"wifi","param":"mode","value1":"2.4"})",
       .sent = {{"02 07 40 07 10", "00"}, {"02 07 40 07 15", ""}},
       .log = "Set Osmo Wi-Fi mode to 2.4\n"},
      {.name = "wifi mode without a value",
       .json = R"({"cmd":"wifi","param":"mode"})",
       .sent = {{"02 07 40 07 10", "00"}, {"02 07 40 07 15", ""}},
       .log = "Set Osmo Wi-Fi mode to \n"},
      {.name = "wifi band is no param", .json = R"({"cmd":"wifi","param":"band","value1":"5.8"})"},
  };
  return cases;
}

TEST(CameraCommands, Maintenance) {
  expect_cases(maintenance_cases());
}

// A viewer's text in a log line cannot start a line of its own or send the
// terminal anything: line breaks, escape sequences and bytes beyond ASCII
// are written as escapes.
const std::vector<CommandCase>& logged_text_cases() {
  static const std::vector<CommandCase> cases = {
      {.name = "wb custom with a line break",
       .json = R"({"cmd":"wb","param":"custom","value1":"5600\nset mode photo"})",
       .sent = {{"02 01 40 02 2C", "06 38"}},
       .log = "set wb custom 5600\\nset mode photo\n"},
      {.name = "wifi mode with a carriage return and an escape sequence",
       .json = R"({"cmd":"wifi","param":"mode","value1":"5.8\r\u001b[2K"})",
       .sent = {{"02 07 40 07 10", "00"}, {"02 07 40 07 15", ""}},
       .log = "Set Osmo Wi-Fi mode to 5.8\\r\\x1b[2K\n"},
      {.name = "wifi mode with a tab, a backslash and bytes beyond ASCII",
       .json = R"({"cmd":"wifi","param":"mode","value1":"a\tb\\c\u00e9"})",
       .sent = {{"02 07 40 07 10", "00"}, {"02 07 40 07 15", ""}},
       .log = "Set Osmo Wi-Fi mode to a\\tb\\\\c\\xc3\\xa9\n"},
      {.name = "shutter with a line break",
       .json = R"({"cmd":"shutter","param":"1000\nset shutter 8000"})",
       .sent = {{"02 01 40 02 28", "01 00 00 00"}},
       .log = "set shutter 1000\\nset shutter 8000\n"},
      {.name = "video_mode with a line break",
       .json = R"({"cmd":"video_mode","param":"auto\nset image mode manual"})",
       .log = "set image mode auto\\nset image mode manual\n"},
  };
  return cases;
}

TEST(CameraCommands, ViewerTextsAreLoggedWithoutLineBreaksOrControlCharacters) {
  expect_cases(logged_text_cases());
}

TEST(CameraCommands, WithTheLinkDownOnlyTheLogLinesAndStateChangesRemain) {
  for (const auto* cases : {&exposure_cases(), &image_cases(), &focus_cases(), &video_cases(),
                            &maintenance_cases(), &logged_text_cases()})
    expect_cases_with_link_down(*cases);
}

}  // namespace
}  // namespace qbx::test
