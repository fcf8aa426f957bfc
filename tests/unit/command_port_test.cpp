// The command port object on the real UDP port 4242 of the sandbox, with
// handlers that record what reaches them.
#include "daemon/viewer/command_port.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/capturing_handlers.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::receive;

const test::Endpoint kCommandPort{"127.0.0.1", CommandPort::kPort};

std::string frame(std::string_view payload) {
  return std::string(kFrameHeaderSize, '\0').replace(0, 1, "B") + std::string(payload);
}

class CommandPortTest : public ::testing::Test {
 protected:
  // The receiver thread runs for the life of the process, as in the daemon,
  // so what it uses is never torn down (each test is a process of its own).
  struct Daemon {
    HudRecord hud{};
    Records records{hud};
    test::FakeClock clock;
    ViewerLink viewers{records, clock};
    test::CapturingHandlers handlers;
    CommandWorkers workers{handlers, clock};
    CommandPort port{viewers, handlers, workers};
  };

  void SetUp() override {
    daemon_.workers.start();
    port_.start_command_port();
  }

  void send(std::string_view datagram) {
    ASSERT_TRUE(test::send_datagram(viewer_.get(), kCommandPort, datagram));
  }

  int viewer_count() {
    viewers_.sweep_clients();
    return hud_.viewer_count;
  }

  Daemon& daemon_ = *new Daemon;
  HudRecord& hud_ = daemon_.hud;
  ViewerLink& viewers_ = daemon_.viewers;
  test::CapturingHandlers& handlers_ = daemon_.handlers;
  CommandPort& port_ = daemon_.port;
  UniqueFd viewer_ = test::udp_socket({"127.0.0.1", 0});
};

TEST_F(CommandPortTest, ANewRegistrationGetsExactlyOneReply) {
  send(frame(std::string("\0\0", 2)));
  EXPECT_EQ(receive(viewer_.get(), 1000ms), "B");
  send(frame(std::string("\0\0", 2)));
  send(frame(std::string("\0\1", 2)));
  EXPECT_EQ(receive(viewer_.get(), 300ms), std::nullopt) << "a repeated registration gets no reply";
  EXPECT_EQ(viewer_count(), 1);
}

TEST_F(CommandPortTest, FramesShorterThanAHeaderAreIgnoredAndAnEmptyPayloadRegisters) {
  send("BBBBB");
  EXPECT_EQ(receive(viewer_.get(), 300ms), std::nullopt);
  send(frame(""));
  EXPECT_EQ(receive(viewer_.get(), 1000ms), "B");
  viewers_.send_to_viewers(reinterpret_cast<const std::uint8_t*>("v"), 1, 1);
  const auto video = receive(viewer_.get(), 1000ms);
  ASSERT_TRUE(video) << "registered for all channels";
  EXPECT_EQ(video->at(1), 1);
}

TEST_F(CommandPortTest, UnregisteringFreesTheSlot) {
  send(frame(std::string("\0", 1)));
  ASSERT_EQ(receive(viewer_.get(), 1000ms), "B");
  send(frame("\x01"));
  EXPECT_TRUE(test::wait_until([&] { return viewer_count() == 0; }, 1000ms));
}

TEST_F(CommandPortTest, IgnoresFramesFromItsOwnAddressAndOtherDatagrams) {
  const std::uint8_t registration[] = {0, 0};
  port_.handle_viewer_command(registration, sizeof registration, "127.0.0.1", CommandPort::kPort);
  EXPECT_EQ(viewer_count(), 0);
  port_.handle_viewer_command(registration, sizeof registration, "127.0.0.1", CommandPort::kPort + 1);
  EXPECT_EQ(viewer_count(), 1) << "another port of the same host is a viewer";

  send("X" + frame("{\"cmd\":\"x\"}"));
  send(frame("\x07whatever"));
  send(frame("{\"cmd\":\"after\"}"));
  ASSERT_TRUE(handlers_.wait_for_json(1, 1000ms));
  EXPECT_EQ(handlers_.json_commands(), std::vector<std::string>{"{\"cmd\":\"after\"}"});
}

TEST_F(CommandPortTest, JsonCommandsReachTheHandlersCutTo511Characters) {
  std::string long_command = "{\"cmd\":\"updateparam\",\"name\":\"rtmp_url\",\"value\":\"";
  long_command += std::string(600 - long_command.size() - 2, 'u') + "\"}";
  ASSERT_EQ(long_command.size(), 600u);
  send(frame(long_command));
  ASSERT_TRUE(handlers_.wait_for_json(1, 1000ms));
  EXPECT_EQ(handlers_.json_commands().at(0), long_command.substr(0, 511));
}

TEST_F(CommandPortTest, TestFramesArePassedWhole) {
  const std::string text = "[55,0e,04,66,02,01,00,00,40,02,78,00,00,00]";
  send(text);
  ASSERT_TRUE(test::wait_until([&] { return !handlers_.test_frames().empty(); }, 1000ms));
  EXPECT_EQ(handlers_.test_frames().at(0), text);
}

TEST_F(CommandPortTest, GimbalCommandsCarryKindAndTwoSignedValues) {
  struct Case {
    std::string payload;
    test::GimbalCall call;
  };
  const Case cases[] = {
      {std::string("\x05\x02\xD4\xFE\xC8\x00\x09\x09", 8), {2, -300, 200}},
      {std::string("\x05\x01", 2), {1, 0, 0}},  // the rest reads as zeros
      {std::string("\x05\xFF\xFF\x7F\x00\x80", 6), {255, 32767, -32768}},
  };
  for (const auto& c : cases) send(frame(c.payload));
  ASSERT_TRUE(test::wait_until([&] { return handlers_.gimbal_calls().size() == 3; }, 1000ms));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(handlers_.gimbal_calls()[i], cases[i].call) << "case " << i;
}

TEST_F(CommandPortTest, LocalVideoFollowsItsByte) {
  send(frame(std::string("\x02\x07", 2)));
  EXPECT_TRUE(test::wait_until([&] { return viewers_.local_video_enabled(); }, 1000ms));
  send(frame(std::string("\x02\x00", 2)));
  EXPECT_TRUE(test::wait_until([&] { return !viewers_.local_video_enabled(); }, 1000ms));
}

}  // namespace
}  // namespace qbx
