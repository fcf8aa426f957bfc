// The daemon's end of the packet link, on the real loopback port 5001 of the
// sandbox; the test stands where packetpump would.
#include "daemon/camera/camera_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/camera_packet.h"
#include "tests/support/link_peer.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class CameraLinkTest : public ::testing::Test {
 protected:
  std::string printed_by(const char* frame) {
    testing::internal::CaptureStdout();
    link_.send_test_packet(frame);
    return testing::internal::GetCapturedStdout();
  }

  HudRecord hud_{};
  Records records_{hud_};
  CameraLink link_{records_};
  test::LinkPeer pump_{link_};
};

TEST_F(CameraLinkTest, NumbersPacketsFrom0To255AndAroundWithACorrectCrc) {
  const auto header = packet_header(14);
  for (int n = 0; n < 257; ++n) {
    Bytes reset = {header[0], header[1], header[2], header[3], 0x02, 0x01, 0xEE,
                   0xEE,      0x40,      0x02,      0x78,      0x00, 0,    0};
    link_.send_camera_packet(reset.data(), reset.size());
    const auto sent = pump_.next_datagram();
    ASSERT_TRUE(sent) << "packet " << n;
    EXPECT_EQ((*sent)[6], n % 256) << "packet " << n;
    EXPECT_EQ((*sent)[7], 0) << "packet " << n;
    EXPECT_EQ(camera_crc16(sent->data(), sent->size()), 0) << "packet " << n;
    if (n == 0) {
      EXPECT_EQ(*sent,
                (Bytes{0x55, 0x0E, 0x04, 0x66, 0x02, 0x01, 0x00, 0x00, 0x40, 0x02, 0x78, 0x00, 0x35, 0x58}));
    }
  }
}

TEST_F(CameraLinkTest, ATestFrameIsPrintedAndSentWhileTheLinkIsUp) {
  const char* frame = "[55,0e,04,66,02,01,00,00,40,02,78,00,00,00]";
  EXPECT_EQ(printed_by(frame),
            std::string("test command ") + frame + "\n55 0e 04 66 02 01 00 00 40 02 78 00 00 00 \n");
  EXPECT_FALSE(pump_.next_datagram(200ms)) << "link down: nothing sent";

  link_.set_data_link_up(true);
  printed_by(frame);
  const auto sent = pump_.next_datagram();
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent,
            (Bytes{0x55, 0x0E, 0x04, 0x66, 0x02, 0x01, 0x00, 0x00, 0x40, 0x02, 0x78, 0x00, 0x35, 0x58}));
}

// Anyone can send test frames as fast as the network carries them: each is
// sent, but the log shows only a few a second.
TEST_F(CameraLinkTest, AFloodOfTestFramesIsSentWholeButPrintedOnlyAFewTimesASecond) {
  link_.set_data_link_up(true);
  const char* frame = "[55,0e,04,66,02,01,00,00,40,02,78,00,00,00]";
  constexpr int kFrames = 300;  // what the test's socket holds before it reads
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int i = 0; i < kFrames / 2; ++i) {
    link_.send_test_packet(frame);
    link_.send_test_packet("[55]");
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string logged = testing::internal::GetCapturedStderr();
  int sent = 0;
  while (pump_.next_datagram(200ms)) ++sent;
  EXPECT_EQ(sent, kFrames / 2);
  std::size_t frames_shown = 0;
  for (std::size_t at = printed.find("test command"); at != std::string::npos;
       at = printed.find("test command", at + 1)) {
    ++frames_shown;
  }
  EXPECT_GE(frames_shown, 1u);
  EXPECT_LE(frames_shown, 2u * LogLimiter::kLinesPerSecond);  // the flood may straddle a second
  EXPECT_LT(printed.size() + logged.size(), 2000u);
}

TEST_F(CameraLinkTest, RefusesTestFramesOfFewerThanTwoOrMoreThan100Fields) {
  link_.set_data_link_up(true);
  std::string hundred_and_one = "[55";
  for (int i = 0; i < 100; ++i) hundred_and_one += ",00";
  for (const std::string& frame : {std::string("[55]"), std::string("["), hundred_and_one}) {
    EXPECT_EQ(printed_by(frame.c_str()), "test command " + frame + "\n");
    EXPECT_FALSE(pump_.next_datagram(100ms)) << frame;
  }
  std::string hundred = hundred_and_one.substr(0, hundred_and_one.size() - 3);
  printed_by(hundred.c_str());
  const auto sent = pump_.next_datagram();
  ASSERT_TRUE(sent) << "100 fields make a packet";
  EXPECT_EQ(sent->size(), 100u);
}

TEST(TestFrameFields, ReadLikeStrtolBase16UpToAColon) {
  struct Case {
    const char* frame;
    Bytes bytes;
  };
  const Case cases[] = {
      {"[0E,0e, 0e,0x0e,0e:whatever,1ff,zz,]", {0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0xFF, 0x00, 0x00}},
      {"[-1,+2,55]", {0xFF, 0x02, 0x55}},
      {"[ab:cd:ef,12]", {0xAB, 0x12}},
  };
  for (const auto& c : cases) {
    std::uint8_t bytes[16] = {};
    const std::size_t count = parse_test_frame(c.frame, bytes, sizeof bytes);
    EXPECT_EQ(Bytes(bytes, bytes + count), c.bytes) << c.frame;
  }
}

TEST(CameraLinkStart, ResetsTheLinkFieldsOfTheHudRecord) {
  HudRecord hud{};
  hud.camera_data_up = 1;
  hud.hud_shown = true;
  hud.camera_status_valid = 1;
  Records records(hud);
  records.config_record().focus_assistant_enabled = true;
  CameraLink link(records);
  link.init_camera_link();
  EXPECT_TRUE(hud.focus_assistant_enabled);
  EXPECT_EQ(hud.camera_data_up, 0);
  EXPECT_FALSE(hud.hud_shown);
  EXPECT_EQ(hud.camera_status_valid, 0);
  for (double value : hud.js_axis_function_values) EXPECT_EQ(value, -1.0);
  for (auto state : hud.js_button_function_states) EXPECT_EQ(state, -1);
  EXPECT_FALSE(link.data_link_up());
}

}  // namespace
}  // namespace qbx
