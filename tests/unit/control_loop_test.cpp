// The periodic outputs of the control loop, with the real packet link on the
// sandbox's loopback and a clock the test moves.
#include "daemon/inputs/control_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "daemon/media/media_listing.h"
#include "tests/support/fake_clock.h"
#include "tests/support/link_peer.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;

class ControlLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { link_.set_data_link_up(true); }

  // Command set and id of each packet sent so far.
  std::vector<std::pair<int, int>> sent() {
    std::vector<std::pair<int, int>> packets;
    while (const auto datagram = pump_.next_datagram(50ms))
      packets.emplace_back(datagram->at(9), datagram->at(10));
    return packets;
  }

  void run_passes(int n) {
    for (int i = 0; i < n; ++i) loop_.run_pass();
  }

  HudRecord hud_{};
  Records records_{hud_};
  test::FakeClock clock_;
  CameraState camera_;
  MotionState motion_;
  MediaListing media_{records_};
  CameraLink link_{records_};
  test::LinkPeer pump_{link_};
  CameraOperations operations_{link_, records_, camera_, motion_, media_};
  Gimbal gimbal_{link_, records_, motion_, operations_, clock_};
  BootPartition boot_;
  ConfigWriter config_writer_{records_, boot_};
  ControlLoop loop_{link_, records_, camera_, motion_, gimbal_, operations_, config_writer_, clock_};
};

using Packets = std::vector<std::pair<int, int>>;
const std::pair<int, int> kSpeedPacket{0x04, 0x0C};
const std::pair<int, int> kZoomPacket{0x02, 0x34};
const std::pair<int, int> kFocusPointPacket{0x02, 0x30};

TEST_F(ControlLoopTest, StreamsTheGimbalSpeedEveryFifthPassWhileMoving) {
  run_passes(10);
  EXPECT_EQ(sent(), Packets{}) << "no speed in force";
  gimbal_.set_gimbal_speed(500, 0);
  run_passes(10);
  EXPECT_EQ(sent(), (Packets{kSpeedPacket, kSpeedPacket}));
}

TEST_F(ControlLoopTest, WhileTheLinkIsDownNothingGoesOutAndPassesDoNotCount) {
  gimbal_.set_gimbal_speed(500, 0);
  link_.set_data_link_up(false);
  EXPECT_EQ(loop_.run_pass(), ControlLoop::kLinkDownPause);
  run_passes(4);
  link_.set_data_link_up(true);
  EXPECT_EQ(loop_.run_pass(), ControlLoop::kPassPause);
  EXPECT_EQ(sent(), Packets{kSpeedPacket}) << "the first pass with the link up is pass 0";
}

TEST_F(ControlLoopTest, StepsTheDigitalZoomEveryThirdPassUpToItsEnd) {
  motion_.digital_zoom_level = 95;
  motion_.digital_zoom_speed = 3;
  run_passes(7);  // passes 0, 3 and 6 step: 98, 100, then 100 again
  EXPECT_EQ(motion_.digital_zoom_level.load(), 100);
  EXPECT_EQ(sent(), Packets(6, kZoomPacket));
}

TEST_F(ControlLoopTest, RefocusesOnTheCamerasPointAfterTheGimbalHasSettled) {
  hud_.focus_assistant_enabled = true;
  hud_.autofocus_active = 1;
  hud_.camera_focus_x = 0.25;
  hud_.camera_focus_y = 0.75;
  gimbal_.set_gimbal_angle(100, 0);
  sent();
  run_passes(1);
  EXPECT_EQ(sent(), Packets{}) << "the gimbal has just moved";
  clock_.advance(201);
  testing::internal::CaptureStderr();
  run_passes(2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "set focus point 0.250000,0.750000\n");
  EXPECT_EQ(sent(), Packets{kFocusPointPacket}) << "once";
}

}  // namespace
}  // namespace qbx
