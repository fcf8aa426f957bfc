// Which viewer commands wait and run in the slow lane: those their handlers
// hold for seconds, matched as the handlers match them.
#include "daemon/core/command_lanes.h"

#include <gtest/gtest.h>

namespace qbx {
namespace {

TEST(CommandLanes, TheCommandsThatHoldTheirThreadForSecondsAreSlowAndNoOthers) {
  struct Case {
    const char* command;
    CommandLane lane;
  };
  const Case cases[] = {
      {R"({"cmd":"wlan","param":"scan","value":"1"})", CommandLane::Slow},
      {R"({"CMD":"wlan","Param":"scan","value":"2"})", CommandLane::Slow},
      {R"({"cmd":"updateparam","name":"hdmimode","value":"1920x1080@60p CEA","value2":"1"})",
       CommandLane::Slow},
      {R"({"cmd":"playback","param":"back"})", CommandLane::Slow},
      {R"({"cmd":"playback","param":"delete"})", CommandLane::Slow},
      // Each changes a setting, which a later command may read.
      {R"({"cmd":"updateparam","name":"hdmi_enabled","value":"1"})", CommandLane::Quick},
      {R"({"cmd":"updateparam","name":"wifi","value":"1","value2":"cam"})", CommandLane::Quick},
      {R"({"cmd":"camera","param":"mode","value1":"video"})", CommandLane::Quick},
      {R"({"cmd":"configrequest"})", CommandLane::Quick},
      // No command at all to their handlers.
      {R"({"cmd":"Playback","param":"back"})", CommandLane::Quick},
      {R"({"cmd":"wlan","param":"Scan","value":"1"})", CommandLane::Quick},
      {R"({"cmd":"updateparam","name":"HDMIMODE","value":"default"})", CommandLane::Quick},
      {R"({"cmd":"playback")", CommandLane::Quick},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_lane(JsonCommand(c.command)), c.lane) << c.command;
  }
}

}  // namespace
}  // namespace qbx
