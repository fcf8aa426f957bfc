// The whole control path in the two-namespace rig: the simulated camera,
// packetpump, the daemon and a viewer.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/sandbox.h"
#include "tests/system/control_path_fixture.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::kWatchdogPass;

std::int16_t int16_at(const std::string& payload, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint8_t>(payload[at]) |
                                   static_cast<std::uint8_t>(payload[at + 1]) << 8);
}

std::string gimbal_speed(std::int16_t pan, std::int16_t tilt) {
  std::string payload = {5, 1};
  for (const std::int16_t value : {pan, tilt, std::int16_t{0}}) {
    payload += static_cast<char>(value & 0xFF);
    payload += static_cast<char>((value >> 8) & 0xFF);
  }
  return test::viewer_frame(payload);
}

class CameraLinkSystemTest : public test::ControlPathTest {
 protected:
  // The yaw of the next attitude message, in hundredths of a degree.
  std::optional<int> next_yaw() {
    viewer_.register_viewer();  // a viewer silent for 5 s is dropped
    const auto attitude = viewer_.next_message(0, 1s);
    if (!attitude) return std::nullopt;
    return int16_at(attitude->payload, 1);
  }

  // Link state messages are sent on every status pass.
  std::optional<int> next_data_link_state() {
    for (;;) {
      viewer_.register_viewer();  // a viewer silent for 5 s is dropped
      const auto message = viewer_.next_message(5, kWatchdogPass);
      if (!message) return std::nullopt;
      if (message->payload[1] == 0) return message->payload[2];
    }
  }
};

TEST_F(CameraLinkSystemTest, TheViewerSeesTheLinkComeUpWithLiveAttitudeAndStatus) {
  EXPECT_EQ(next_data_link_state(), 2);
  EXPECT_TRUE(daemon_.wait_for_errors("data connected\n", 1s));
  EXPECT_TRUE(viewer_.next_message(0, 1s)) << "gimbal attitude";
  const auto status = viewer_.next_message(7, 1s);
  ASSERT_TRUE(status) << "camera status";
  EXPECT_EQ(status->payload.size(), 24u);
}

TEST_F(CameraLinkSystemTest, AViewersGimbalSpeedMovesTheCameraAndStoppingItStopsIt) {
  ASSERT_EQ(next_data_link_state(), 2);
  const auto before = next_yaw();
  ASSERT_TRUE(before);
  viewer_.send(gimbal_speed(2000, 0));
  EXPECT_TRUE(test::wait_until(
      [&] {
        const auto yaw = next_yaw();
        return yaw && std::abs(*yaw - *before) > 500;
      },
      5s))
      << "the attitude follows the speed";

  viewer_.send(gimbal_speed(0, 0));
  std::this_thread::sleep_for(700ms);  // the camera stops and its reports catch up
  viewer_.frames_for(50ms);
  const auto stopped = next_yaw();
  ASSERT_TRUE(stopped);
  std::this_thread::sleep_for(1s);
  viewer_.frames_for(50ms);
  const auto later = next_yaw();
  ASSERT_TRUE(later);
  EXPECT_LE(std::abs(*later - *stopped), 20) << "no more motion after the stop";
}

TEST_F(CameraLinkSystemTest, ASilentCameraBringsTheLinkDownWithinOnePassAfterThreeSeconds) {
  ASSERT_EQ(next_data_link_state(), 2);
  ASSERT_TRUE(camsim_.signal(SIGSTOP));
  const auto silent_since = std::chrono::steady_clock::now();
  std::optional<int> state;
  while ((state = next_data_link_state()) && *state != 0) {
  }
  ASSERT_EQ(state, 0);
  const auto down_after = std::chrono::steady_clock::now() - silent_since;
  // The last push can come just before the stop, and the daemon counts
  // whole milliseconds: 3 s after that push may be a little less after it.
  EXPECT_GE(down_after, 2900ms);
  EXPECT_LE(down_after, 7s);
  EXPECT_TRUE(daemon_.wait_for_errors("data disconnected\n", 1s));
}

}  // namespace
}  // namespace qbx
