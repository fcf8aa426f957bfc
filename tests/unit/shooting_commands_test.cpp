// The shooting commands: photos, photo formats, recording, the shot types
// and the timelapse, each row with the exact datagrams and log lines.
#include "daemon/camera_commands/shooting_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "daemon/telemetry/camera_settings_push.h"
#include "daemon/telemetry/push_bytes.h"
#include "daemon/viewer/viewer_link.h"
#include "tests/unit/camera_commands_fixture.h"

namespace qbx::test {
namespace {

constexpr const char* kButton = "02 09 40 01 01";
constexpr const char* kRelease = "00 00 00 00 00 91 00 00 00 91";
constexpr const char* kPhotoFormat = "02 01 40 02 16";
constexpr const char* kShotType = "02 01 40 02 6A";
constexpr const char* kPanorama = "02 01 40 02 6E";
constexpr const char* kTimelapse = "02 01 40 02 6C";
// The shutter press of the single-shot capture mode, held and let go twice.
const Sent kSinglePress = {kButton, "30 00 00 00 00 91 00 01 00 A0", 2};
const Sent kTwoReleases = {kButton, kRelease, 2};

void media_listing_requested(CommandsRig& rig) {
  EXPECT_GT(rig.media.requests, 0) << "media listing refresh";
}

void in_video_mode(CommandsRig& rig) {
  rig.hud.camera_work_mode = 1;
}

// The camera's settings report of a timelapse with the given interval (in
// seconds) and duration, through the real decoder.
void timelapse_reported(CommandsRig& rig, int interval, int duration) {
  ViewerLink viewers(rig.records, rig.clock);
  CameraSettingsPush report(rig.records, rig.camera, viewers);
  std::array<std::uint8_t, 104> bytes{};
  bytes[68] = 6;
  bytes[45] = 2;
  bytes[86] = static_cast<std::uint8_t>(interval * 10);
  bytes[87] = static_cast<std::uint8_t>(interval * 10 >> 8);
  bytes[88] = static_cast<std::uint8_t>(duration);
  bytes[89] = static_cast<std::uint8_t>(duration >> 8);
  report.decode(PushBytes(bytes.data(), bytes.size()));
}

const std::vector<CommandCase>& shooting_cases() {
  static const std::vector<CommandCase> cases = {
      {.name = "shot raw",
       .json = R"({"cmd":"shot","param":"raw"})",
       .sent = {{kPhotoFormat, "00"}, kSinglePress, kTwoReleases},
       .log = "set shot mode RAW\nshot\n"},
      {.name = "shot jpg",
       .json = R"({"cmd":"shot","param":"jpg"})",
       .sent = {{kPhotoFormat, "01"}, kSinglePress, kTwoReleases},
       .log = "set shot mode JPG\nshot\n"},
      {.name = "shot jpg+raw",
       .json = R"({"cmd":"shot","param":"jpg+raw"})",
       .sent = {{kPhotoFormat, "02"}, kSinglePress, kTwoReleases},
       .log = "set shot mode JPG+RAW\nshot\n"},
      {.name = "shot png keeps the format",
       .json = R"({"cmd":"shot","param":"png"})",
       .sent = {kSinglePress, kTwoReleases},
       .log = "shot\n"},
      {.name = "shot RAW keeps the format",
       .json = R"({"cmd":"shot","param":"RAW"})",
       .sent = {kSinglePress, kTwoReleases},
       .log = "shot\n"},
      {.name = "shot without a param",
       .json = R"({"cmd":"shot"})",
       .sent = {kSinglePress, kTwoReleases},
       .log = "shot\n"},
      {.name = "shot jpg in video mode switches to photo first",
       .json = R"({"cmd":"shot","param":"jpg"})",
       .sent = {{kPhotoFormat, "01"}, {"09 01 40 02 10", "00"}, kSinglePress, kTwoReleases},
       .log = "set shot mode JPG\nset mode photo\nshot\n",
       .given = in_video_mode},
      {.name = "shot in the 5-shot burst mode",
       .json = R"({"cmd":"shot","param":"png"})",
       .sent = {{kButton, "90 00 00 00 00 91 00 05 00 04", 2}, kTwoReleases},
       .log = "shot\n",
       .given =
           [](auto& rig) {
             rig.camera.shot_mode = 1;
             rig.camera.shot_submode = 1;
           }},
      {.name = "shot while interval shooting stops it",
       .json = R"({"cmd":"shot","param":"png"})",
       .sent = {{kButton, "10 00 00 00 00 91 00 00 00 81", 2}, kTwoReleases},
       .log = "stop interval shoting\n",
       .given = [](auto& rig) { rig.camera.interval_shooting_active = true; },
       .then = media_listing_requested},
      {.name = "stopshot",
       .json = R"({"cmd":"stopshot"})",
       .sent = {{kButton, "10 00 00 00 00 91 00 00 00 81", 2}, kTwoReleases},
       .log = "stop interval shoting\n",
       .then = media_listing_requested},

      {.name = "shotmode raw",
       .json = R"({"cmd":"shotmode","param":"raw"})",
       .sent = {{kPhotoFormat, "00"}},
       .log = "set shot mode RAW\n"},
      {.name = "shotmode jpg",
       .json = R"({"cmd":"shotmode","param":"jpg"})",
       .sent = {{kPhotoFormat, "01"}},
       .log = "set shot mode JPG\n"},
      {.name = "shotmode jpg+raw",
       .json = R"({"cmd":"shotmode","param":"jpg+raw"})",
       .sent = {{kPhotoFormat, "02"}},
       .log = "set shot mode JPG+RAW\n"},
      {.name = "shotmode png is no format", .json = R"({"cmd":"shotmode","param":"png"})"},

      {.name = "record start in video mode",
       .json = R"({"cmd":"record","param":"start"})",
       .sent = {{kButton, "0C 00 00 00 00 91 00 00 00 9D", 2}, kTwoReleases},
       .log = "record start\n",
       .given = in_video_mode,
       .then = media_listing_requested},
      {.name = "record start in photo mode switches to video first",
       .json = R"({"cmd":"record","param":"start"})",
       .sent = {{"09 01 40 02 10", "01"}, {kButton, "0C 00 00 00 00 91 00 00 00 9D", 2}, kTwoReleases},
       .log = "set mode video\nrecord start\n",
       .then = media_listing_requested},
      {.name = "record stop",
       .json = R"({"cmd":"record","param":"stop"})",
       .sent = {{kButton, "04 00 00 00 00 91 00 00 00 95", 2}, {kButton, kRelease}},
       .log = "record stop\n",
       .given = in_video_mode,
       .then = media_listing_requested},
      {.name = "record pause is no param", .json = R"({"cmd":"record","param":"pause"})"},
  };
  return cases;
}

TEST(ShootingCommands, PhotosFormatsAndRecording) {
  expect_cases(shooting_cases());
}

const std::vector<CommandCase>& shot_type_cases() {
  static const std::vector<CommandCase> cases = {
      {.name = "single shot",
       .json = R"({"cmd":"shottype","param":"single","value1":"shot"})",
       .sent = {{kShotType, "01 01 00 01 00 00"}},
       .log = "set shot type single shot\n"},
      {.name = "single 10s",
       .json = R"({"cmd":"shottype","param":"single","value1":"10s"})",
       .sent = {{kShotType, "06 01 00 01 0A 00"}},
       .log = "set shot type single 10s\n"},
      {.name = "single hdr",
       .json = R"({"cmd":"shottype","param":"single","value1":"hdr"})",
       .sent = {{kShotType, "02 01 00 01 00 00"}},
       .log = "set shot type single hdr\n"},
      {.name = "multiple 3shots",
       .json = R"({"cmd":"shottype","param":"multiple","value1":"3shots"})",
       .sent = {{kShotType, "04 03 00 03 01 00"}},
       .log = "set shot type multiple 3shots\n"},
      {.name = "multiple 5shots",
       .json = R"({"cmd":"shottype","param":"multiple","value1":"5shots"})",
       .sent = {{kShotType, "04 05 00 05 01 00"}},
       .log = "set shot type multiple 5shots\n"},
      {.name = "multiple 7shots",
       .json = R"({"cmd":"shottype","param":"multiple","value1":"7shots"})",
       .sent = {{kShotType, "04 07 00 07 01 00"}},
       .log = "set shot type multiple 7shots\n"},
      {.name = "multiple aeb3",
       .json = R"({"cmd":"shottype","param":"multiple","value1":"aeb3"})",
       .sent = {{kShotType, "05 03 00 03 01 00"}},
       .log = "set shot type multiple aeb3\n"},
      {.name = "multiple aeb5",
       .json = R"({"cmd":"shottype","param":"multiple","value1":"aeb5"})",
       .sent = {{kShotType, "05 05 00 05 01 00"}},
       .log = "set shot type multiple aeb5\n"},
      {.name = "interval 10s",
       .json = R"({"cmd":"shottype","param":"interval","value1":"10s"})",
       .sent = {{kShotType, "06 FF 00 FF 0A 00"}},
       .log = "set shot type interval 10s\n"},
      {.name = "interval 30s",
       .json = R"({"cmd":"shottype","param":"interval","value1":"30s"})",
       .sent = {{kShotType, "06 FF 00 FF 1E 00"}},
       .log = "set shot type interval 30s\n"},
      {.name = "pano 180",
       .json = R"({"cmd":"shottype","param":"pano","value1":"180"})",
       .sent = {{kShotType, "07 FF 00 FF 0A 00"}, {kPanorama, "05"}},
       .log = "set shot type pano 180\n"},
      {.name = "pano 360",
       .json = R"({"cmd":"shottype","param":"pano","value1":"360"})",
       .sent = {{kShotType, "07 FF 00 FF 0A 00"}, {kPanorama, "01"}},
       .log = "set shot type pano 360\n"},
      {.name = "pano 180self",
       .json = R"({"cmd":"shottype","param":"pano","value1":"180self"})",
       .sent = {{kShotType, "07 FF 00 FF 0A 00"}, {kPanorama, "03"}},
       .log = "set shot type pano 180self\n"},
      {.name = "pano manual",
       .json = R"({"cmd":"shottype","param":"pano","value1":"manual"})",
       .sent = {{kShotType, "07 FF 00 FF 0A 00"}, {kPanorama, "04"}},
       .log = "set shot type pano manual\n"},
      {.name = "pano grid",
       .json = R"({"cmd":"shottype","param":"pano","value1":"grid"})",
       .sent = {{kShotType, "07 FF 00 FF 0A 00"}, {kPanorama, "07"}},
       .log = "set shot type pano grid\n"},
      {.name = "single 5s is no shot type", .json = R"({"cmd":"shottype","param":"single","value1":"5s"})"},
      {.name = "interval 3shots is no shot type",
       .json = R"({"cmd":"shottype","param":"interval","value1":"3shots"})"},
      {.name = "burst is no shot type", .json = R"({"cmd":"shottype","param":"burst","value1":"3shots"})"},
      {.name = "pano without a kind", .json = R"({"cmd":"shottype","param":"pano"})"},

      {.name = "timelapse every 5 s for 300 s",
       .json = R"({"cmd":"shottype","param":"timelapse","value1":"5","value2":"300"})",
       .sent = {{kShotType, "06 FF 02 FF 32 00"},
                {kTimelapse, "01 04 00 32 00 2C 01 00 00 F9 FF 00 00 00 00"}},
       .log = "set shot type timelapse 5\nset timelapse interval 5 duration 300\n"},
      {.name = "timelapse -1 -1 takes the camera's 5 s and 300 s",
       .json = R"({"cmd":"shottype","param":"timelapse","value1":"-1","value2":"-1"})",
       .sent = {{kShotType, "06 FF 02 FF 32 00"},
                {kTimelapse, "01 04 00 32 00 2C 01 00 00 F9 FF 00 00 00 00"}},
       .log = "set shot type timelapse -1\nset timelapse interval 5 duration 300\n",
       .given = [](auto& rig) { timelapse_reported(rig, 5, 300); }},
      {.name = "timelapse 2 -1 keeps the camera's duration",
       .json = R"({"cmd":"shottype","param":"timelapse","value1":"2","value2":"-1"})",
       .sent = {{kShotType, "06 FF 02 FF 32 00"},
                {kTimelapse, "01 04 00 14 00 2C 01 00 00 F9 FF 00 00 00 00"}},
       .log = "set shot type timelapse 2\nset timelapse interval 2 duration 300\n",
       .given = [](auto& rig) { timelapse_reported(rig, 5, 300); }},
      {.name = "timelapse -1 60 keeps the camera's interval",
       .json = R"({"cmd":"shottype","param":"timelapse","value1":"-1","value2":"60"})",
       .sent = {{kShotType, "06 FF 02 FF 32 00"},
                {kTimelapse, "01 04 00 32 00 3C 00 00 00 F9 FF 00 00 00 00"}},
       .log = "set shot type timelapse -1\nset timelapse interval 5 duration 60\n",
       .given = [](auto& rig) { timelapse_reported(rig, 5, 300); }},
      {.name = "timelapse -1 -1 before any settings report",
       .json = R"({"cmd":"shottype","param":"timelapse","value1":"-1","value2":"-1"})",
       .sent = {{kShotType, "06 FF 02 FF 32 00"},
                {kTimelapse, "01 04 00 00 00 00 00 00 00 F9 FF 00 00 00 00"}},
       .log = "set shot type timelapse -1\nset timelapse interval 0 duration 0\n"},
      {.name = "timelapse without numbers",
       .json = R"({"cmd":"shottype","param":"timelapse","value1":"often"})",
       .sent = {{kShotType, "06 FF 02 FF 32 00"},
                {kTimelapse, "01 04 00 00 00 00 00 00 00 F9 FF 00 00 00 00"}},
       .log = "set shot type timelapse often\nset timelapse interval 0 duration 0\n"},
      // The packet carries the interval in tenths of a second and the
      // duration, 16 bits each: longer ones are held at the longest, and
      // a negative one other than -1 at 0.
      {.name = "timelapse 6553 65535 is the longest",
       .json = R"({"cmd":"shottype","param":"timelapse","value1":"6553","value2":"65535"})",
       .sent = {{kShotType, "06 FF 02 FF 32 00"},
                {kTimelapse, "01 04 00 FA FF FF FF 00 00 F9 FF 00 00 00 00"}},
       .log = "set shot type timelapse 6553\nset timelapse interval 6553 duration 65535\n"},
      {.name = "timelapse 6554 70000 holds at the longest",
       .json = R"({"cmd":"shottype","param":"timelapse","value1":"6554","value2":"70000"})",
       .sent = {{kShotType, "06 FF 02 FF 32 00"},
                {kTimelapse, "01 04 00 FA FF FF FF 00 00 F9 FF 00 00 00 00"}},
       .log = "set shot type timelapse 6554\nset timelapse interval 6553 duration 65535\n"},
      {.name = "timelapse at the ends of int",
       .json = R"({"cmd":"shottype","param":"timelapse","value1":"2147483647","value2":"-2147483648"})",
       .sent = {{kShotType, "06 FF 02 FF 32 00"},
                {kTimelapse, "01 04 00 FA FF 00 00 00 00 F9 FF 00 00 00 00"}},
       .log = "set shot type timelapse 2147483647\nset timelapse interval 6553 duration 0\n"},
      {.name = "timelapse -2 -5 are not the camera's values and hold at 0",
       .json = R"({"cmd":"shottype","param":"timelapse","value1":"-2","value2":"-5"})",
       .sent = {{kShotType, "06 FF 02 FF 32 00"},
                {kTimelapse, "01 04 00 00 00 00 00 00 00 F9 FF 00 00 00 00"}},
       .log = "set shot type timelapse -2\nset timelapse interval 0 duration 0\n",
       .given = [](auto& rig) { timelapse_reported(rig, 5, 300); }},
      {.name = "timelapse with a line break in its interval text",
       .json = R"({"cmd":"shottype","param":"timelapse","value1":"5\nshot","value2":"60"})",
       .sent = {{kShotType, "06 FF 02 FF 32 00"},
                {kTimelapse, "01 04 00 32 00 3C 00 00 00 F9 FF 00 00 00 00"}},
       .log = "set shot type timelapse 5\\nshot\nset timelapse interval 5 duration 60\n"},
  };
  return cases;
}

TEST(ShootingCommands, ShotTypesAndTimelapse) {
  expect_cases(shot_type_cases());
}

TEST(ShootingCommands, WithTheLinkDownOnlyTheLogLinesAndStateChangesRemain) {
  expect_cases_with_link_down(shooting_cases());
  expect_cases_with_link_down(shot_type_cases());
}

}  // namespace
}  // namespace qbx::test
