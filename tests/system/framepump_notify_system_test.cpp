// framepump as systemd runs it with Type=notify and a watchdog: READY=1 once
// it is connected to the camera and its video server is set up, WATCHDOG=1
// from its watchdog loop.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>

#include "tests/support/notify_socket.h"
#include "tests/system/framepump_fixture.h"
#include "tests/system/notify_checks.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kWatchdogPeriod = 1s;
// A camera that connects and never sends: the watchdog stays unarmed, so a
// stopped framepump is not ended for the silence when it continues.
const std::vector<std::string> kSilentCamera{"--video-silent-after", "0"};

class FramepumpNotifyTest : public FramepumpTest {
 protected:
  void SetUp() override {
    FramepumpTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(systemd_.ready());
    systemd_.point_environment_here();
    turn_watchdog_on();
  }

  NotifySocket systemd_{sandbox_dir() + "/notify.sock"};
};

TEST_F(FramepumpNotifyTest, IsReadyWithItsVideoServerBoundAndPetsFromItsWatchdogLoop) {
  Process framepump = start_streaming(kSilentCamera);
  ASSERT_EQ(systemd_.next(kStartTimeout), "READY=1") << framepump.errors();
  EXPECT_TRUE(port_taken(SOCK_DGRAM, kVideoServer.port));
  expect_pets_follow_the_process(framepump, systemd_, kWatchdogPeriod);
}

// The stream goes on without the video server, so the pump is ready anyway.
TEST_F(FramepumpNotifyTest, AVideoServerThatCannotBindStillLeavesItReady) {
  const UniqueFd holder = udp_socket({"0.0.0.0", kVideoServer.port});
  ASSERT_TRUE(holder);
  Process framepump = start_streaming(kSilentCamera);
  ASSERT_EQ(systemd_.next(kStartTimeout), "READY=1") << framepump.errors();
  EXPECT_EQ(systemd_.next(2 * kWatchdogPeriod + 2s), "WATCHDOG=1");
}

}  // namespace
}  // namespace qbx::test
