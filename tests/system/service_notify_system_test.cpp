// The daemon and packetpump as systemd runs them with Type=notify and a
// watchdog: READY=1 once their ports are bound, WATCHDOG=1 from the loop that
// stops when they hang.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>

#include "daemon/core/status_loop.h"
#include "tests/support/notify_socket.h"
#include "tests/system/notify_checks.h"
#include "tests/system/packetpump_fixture.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kDaemonStartTimeout = 10s;
constexpr std::uint16_t kViewerPort = 4242;
constexpr std::chrono::milliseconds kStatusPassPeriod =
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(StatusLoop::kPeriodUs));
constexpr std::chrono::milliseconds kKeepAlivePeriod = 1s;
const std::string kEnd = "END-OF-TEST";

// Nothing but the test's own marker has arrived.
void expect_nothing_sent(const NotifySocket& systemd) {
  ASSERT_TRUE(send_notify_datagram(systemd.path(), kEnd));
  EXPECT_EQ(systemd.next(kStartTimeout), kEnd);
}

class DaemonNotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(systemd_.ready());
    systemd_.point_environment_here();
    turn_watchdog_on();
  }

  NotifySocket systemd_{sandbox_dir() + "/notify.sock"};
};

TEST_F(DaemonNotifyTest, IsReadyWithItsViewerPortBoundAndPetsOnEveryStatusLoopPass) {
  Process daemon({bin_path("quillerbandix")});
  ASSERT_EQ(systemd_.next(kDaemonStartTimeout), "READY=1") << daemon.errors();
  EXPECT_TRUE(port_taken(SOCK_DGRAM, kViewerPort));
  expect_pets_follow_the_process(daemon, systemd_, kStatusPassPeriod);
}

TEST_F(DaemonNotifyTest, ATakenViewerPortEndsItBeforeItIsReady) {
  const UniqueFd holder = udp_socket({"0.0.0.0", kViewerPort});
  ASSERT_TRUE(holder);
  Process daemon({bin_path("quillerbandix")});
  ASSERT_EQ(daemon.wait_exit(kDaemonStartTimeout), 100);
  expect_nothing_sent(systemd_);
}

class PacketpumpNotifyTest : public PacketpumpTest {
 protected:
  void SetUp() override {
    PacketpumpTest::SetUp();
    ASSERT_TRUE(systemd_.ready());
    systemd_.point_environment_here();
    turn_watchdog_on();
  }

  NotifySocket systemd_{sandbox_dir() + "/notify.sock"};
};

// The camera stays silent, so its watchdog never ends the stopped pump.
TEST_F(PacketpumpNotifyTest, IsReadyWithItsTapPortListeningAndPetsOnEveryKeepAlive) {
  Process packetpump = start_connected();
  ASSERT_EQ(systemd_.next(kStartTimeout), "READY=1") << packetpump.output();
  EXPECT_TRUE(port_taken(SOCK_STREAM, kTapPort.port));
  expect_pets_follow_the_process(packetpump, systemd_, kKeepAlivePeriod);
}

TEST_F(PacketpumpNotifyTest, ATakenTapPortEndsItBeforeItIsReady) {
  const UniqueFd holder(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kTapPort.port);
  ASSERT_EQ(bind(holder.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  Process packetpump = start_connected();
  ASSERT_EQ(packetpump.wait_exit(kStartTimeout), 1);
  expect_nothing_sent(systemd_);
}

}  // namespace
}  // namespace qbx::test
