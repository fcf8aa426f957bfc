// The playback commands: timed button sequences to the camera (01) and the
// gimbal (04), with every report and every wait in order.
#include "daemon/camera_commands/playback_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/camera_commands_fixture.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToCamera = "09 01 00 01 01";
constexpr const char* kToGimbal = "09 04 00 01 01";
constexpr const char* kRelease = "00 00 00 00 00 91 0D 00 00 9C";

constexpr const char* kEnter = "03 00 00 00 00 91 0D 00 00 9F";
constexpr const char* kExit = "01 00 00 00 00 91 0D 00 00 9D";
constexpr const char* kList = "00 00 00 08 00 91 0D 00 00 94";
constexpr const char* kBack = "00 00 00 01 00 91 0D 00 00 9D";
constexpr const char* kHeld = "00 00 00 00 00 91 0F 00 00 9E";
constexpr const char* kCancel = "00 00 01 00 00 91 0D 00 00 9D";
constexpr const char* kNext = "00 00 20 00 00 91 0D 00 00 BC";
constexpr const char* kPrev = "00 00 40 00 00 91 0D 00 00 DC";
constexpr const char* kPlay = "00 00 02 00 00 91 0D 00 00 9E";
constexpr const char* kSelect = "00 00 04 00 00 91 0D 00 00 98";
constexpr const char* kSelectAll = "00 00 00 20 00 91 0D FD 00 41";
constexpr const char* kDeselectAll = "00 00 00 20 00 91 0D FC 00 40";

// A press held for `hold` ms: n times the press to the camera and the gimbal
// (10 ms after each), then n times the release to both, then `tail` ms.
std::vector<Sent> sequence(const char* press, int n, int hold, int tail = 0) {
  std::vector<Sent> sent;
  for (int i = 0; i < n; ++i)
    sent.insert(sent.end(), {{kToCamera, press}, Wait(10), {kToGimbal, press}, Wait(10)});
  sent.push_back(Wait(hold));
  for (int i = 0; i < n; ++i)
    sent.insert(sent.end(), {{kToCamera, kRelease}, Wait(10), {kToGimbal, kRelease}, Wait(10)});
  if (tail > 0) sent.push_back(Wait(tail));
  return sent;
}

std::vector<Sent> joined(std::initializer_list<std::vector<Sent>> parts) {
  std::vector<Sent> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

void playback_state(CommandsRig& rig, std::uint8_t state) {
  rig.hud.playback_state = state;
}

const std::vector<CommandCase>& playback_cases() {
  static const std::vector<CommandCase> cases = {
      // One line per repetition.
      // clang-format off
      {.name = "enter",
       .json = R"({"cmd":"playback","param":"enter"})",
       .sent = {{kToCamera, kEnter}, Wait(10), {kToGimbal, kEnter}, Wait(10),
                {kToCamera, kEnter}, Wait(10), {kToGimbal, kEnter}, Wait(10),
                {kToCamera, kEnter}, Wait(10), {kToGimbal, kEnter}, Wait(10),
                Wait(100),
                {kToCamera, kRelease}, Wait(10), {kToGimbal, kRelease}, Wait(10),
                {kToCamera, kRelease}, Wait(10), {kToGimbal, kRelease}, Wait(10),
                {kToCamera, kRelease}, Wait(10), {kToGimbal, kRelease}, Wait(10)},
       .log = "playback command: enter\n"},
      {.name = "play presses only the camera's button",
       .json = R"({"cmd":"playback","param":"play"})",
       .sent = {{kToCamera, kPlay}, Wait(10), {kToCamera, kPlay}, Wait(10),
                {kToCamera, kPlay}, Wait(10), {kToCamera, kPlay}, Wait(10),
                {kToCamera, kPlay}, Wait(10), {kToCamera, kPlay}, Wait(10),
                Wait(100),
                {kToCamera, kRelease}, Wait(10), {kToGimbal, kRelease}, Wait(10),
                {kToCamera, kRelease}, Wait(10), {kToGimbal, kRelease}, Wait(10),
                {kToCamera, kRelease}, Wait(10), {kToGimbal, kRelease}, Wait(10)},
       .log = "playback command: play\n"},
      // clang-format on
      {.name = "exit",
       .json = R"({"cmd":"playback","param":"exit"})",
       .sent = sequence(kExit, 3, 100),
       .log = "playback command: exit\n"},
      {.name = "list",
       .json = R"({"cmd":"playback","param":"list"})",
       .sent = sequence(kList, 3, 100),
       .log = "playback command: list\n"},
      {.name = "back, then held",
       .json = R"({"cmd":"playback","param":"back"})",
       .sent = joined({sequence(kBack, 5, 100, 2500), sequence(kHeld, 5, 1200)}),
       .log = "playback command: back\n"},
      {.name = "cancel: 16 presses and 16 releases (5 then 3 repetitions, two receivers)",
       .json = R"({"cmd":"playback","param":"cancel"})",
       .sent = joined({sequence(kCancel, 5, 100), sequence(kCancel, 3, 100)}),
       .log = "playback command: cancel\n"},
      {.name = "next",
       .json = R"({"cmd":"playback","param":"next"})",
       .sent = sequence(kNext, 3, 100),
       .log = "playback command: next\n"},
      {.name = "prev",
       .json = R"({"cmd":"playback","param":"prev"})",
       .sent = sequence(kPrev, 3, 100),
       .log = "playback command: prev\n"},
      {.name = "selectmode",
       .json = R"({"cmd":"playback","param":"selectmode"})",
       .sent = sequence(kSelect, 3, 100),
       .log = "playback command: selectmode\n"},
      {.name = "selectall",
       .json = R"({"cmd":"playback","param":"selectall"})",
       .sent = sequence(kSelectAll, 3, 100),
       .log = "playback command: selectall\n"},
      {.name = "deselectall",
       .json = R"({"cmd":"playback","param":"deselectall"})",
       .sent = sequence(kDeselectAll, 3, 100),
       .log = "playback command: deselectall\n"},
      {.name = "delete at the confirmation goes straight to confirming",
       .json = R"({"cmd":"playback","param":"delete"})",
       .sent = joined({sequence(kHeld, 5, 100, 2500), sequence(kPlay, 5, 1200)}),
       .log = "playback command: delete\n",
       .given = [](auto& rig) { playback_state(rig, 4); }},
      {.name = "delete while browsing asks for the confirmation and stops when none shows",
       .json = R"({"cmd":"playback","param":"delete"})",
       .sent = sequence(kSelect, 3, 100),
       .log = "playback command: delete\n",
       .given = [](auto& rig) { playback_state(rig, 1); }},
      {.name = "delete while browsing confirms once the camera asks",
       .json = R"({"cmd":"playback","param":"delete"})",
       .sent = joined({sequence(kSelect, 3, 100), sequence(kHeld, 5, 100, 2500), sequence(kPlay, 5, 1200)}),
       .log = "playback command: delete\n",
       .given =
           [](auto& rig) {
             playback_state(rig, 1);
             // The camera shows its confirmation while the select press is held.
             rig.pause.on_wait = [&rig](std::chrono::milliseconds held) {
               if (held == 100ms) playback_state(rig, 4);
             };
           }},
      {.name = "rewind is no action", .json = R"({"cmd":"playback","param":"rewind"})"},
      {.name = "Enter is no action", .json = R"({"cmd":"playback","param":"Enter"})"},
      // Only a known action reaches the log line, so no line can be forged
      // through it; a NUL ends the text where the JSON reader stops.
      {.name = "enter with a line break after it is no action",
       .json = R"({"cmd":"playback","param":"enter\nplayback command: delete"})"},
      {.name = "enter with a NUL after it is enter",
       .json = R"({"cmd":"playback","param":"enter\u0000\nplayback command: delete"})",
       .sent = sequence(kEnter, 3, 100),
       .log = "playback command: enter\n"},
  };
  return cases;
}

TEST(PlaybackCommands, PressHoldAndReleaseTheHandlesButtons) {
  expect_cases(playback_cases());
}

TEST(PlaybackCommands, WithTheLinkDownOnlyTheLogLinesAndTheWaitsRemain) {
  expect_cases_with_link_down(playback_cases());
}

}  // namespace
}  // namespace qbx::test
