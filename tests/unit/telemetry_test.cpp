// The data link: the link-up and link-down steps on the real packet link
// socket, the watchdog on an injected clock, and the telemetry thread.
#include "daemon/telemetry/telemetry.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "common/relaxed.h"
#include "common/text.h"
#include "daemon/media/media_listing.h"
#include "tests/unit/telemetry_fixture.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::no_push;
using test::PushPacket;
using test::TelemetryTest;

const Bytes kLinkUpMessage = {5, 0, 2, 0, 0, 0, 0};
const Bytes kLinkDownMessage = {5, 0, 0, 0, 0, 0, 0};
const Bytes kCameraDisabledMessage = {5, 0, 3, 0, 0, 0, 0};

std::string ip_forward() {
  return test::read_file("/proc/sys/net/ipv4/ip_forward").value_or("unreadable");
}

TEST_F(TelemetryTest, TheFirstDatagramRunsTheDownStepsOnceThenBringsTheLinkUp) {
  hud_.camera_status_valid = 1;
  hud_.focus_point_x = 0.1;

  testing::internal::CaptureStderr();
  EXPECT_EQ(deliver(no_push()), Telemetry::Received::Datagram);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "data disconnected\ndata connected\n");
  EXPECT_EQ(ip_forward(), "0\n") << "forwarding switched on, then off";
  EXPECT_TRUE(link_.data_link_up());
  EXPECT_EQ(hud_.camera_data_up, 1);
  EXPECT_EQ(hud_.telemetry_link_up, 1);
  EXPECT_EQ(hud_.camera_status_valid, 0);
  EXPECT_TRUE(config_.camera_connected);
  EXPECT_EQ(hud_.focus_point_x, 0.5);
  EXPECT_EQ(hud_.focus_point_y, 0.5);

  testing::internal::CaptureStderr();
  deliver(no_push());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the same sender again changes nothing";
}

TEST_F(TelemetryTest, ADatagramFromANewPortTakesTheLinkDownAndUpInOnePass) {
  link_up();
  hud_.restart_flag = 1;
  hud_.power_flag = 1;
  const UniqueFd restarted_pump = test::udp_socket({"127.0.0.1", 0});

  testing::internal::CaptureStderr();
  deliver(no_push(), restarted_pump.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "data disconnected\ndata connected\n");
  EXPECT_TRUE(link_.data_link_up());
  EXPECT_EQ(hud_.restart_flag, 0);
  EXPECT_EQ(hud_.power_flag, 0);
  EXPECT_EQ(ip_forward(), "0\n");

  telemetry_.data_link_watchdog();  // sends the camera clock to the peer
  const auto moved = packets_back(restarted_pump.get());
  ASSERT_EQ(moved.size(), 1u) << "packets go to the new sender";
  EXPECT_EQ(moved[0][10], 0x54) << "the camera clock";
  EXPECT_EQ(packets_back(), std::vector<Bytes>{});
}

TEST_F(TelemetryTest, TheWatchdogTakesTheLinkDownAfterMoreThan3000MsOfSilence) {
  camera_.clock_sync_pending = false;
  struct Step {
    std::int32_t advance;
    bool up;
    const char* log;
    const char* text;
    Bytes message;
  };
  const Step steps[] = {
      {3000, true, "", "", kLinkUpMessage},
      {1, false, "data disconnected\n", "telemetry disconnected", kLinkDownMessage},
      {10000, false, "", "telemetry disconnected", kLinkDownMessage},
  };
  // now_ms is the wall clock cut to 32 bits: negative, wrapping and crossing 0.
  for (const std::int32_t start : {-2'000'000'000, 2'147'482'000, -1500}) {
    SCOPED_TRACE(start);
    clock_.set(start);
    link_up();
    hud_.camera_status_valid = 1;
    hud_.restart_flag = 1;
    hud_.power_flag = 1;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.advance);
      clock_.advance(step.advance);
      testing::internal::CaptureStderr();
      telemetry_.data_link_watchdog();
      EXPECT_EQ(testing::internal::GetCapturedStderr(), step.log);
      EXPECT_EQ(link_.data_link_up(), step.up);
      EXPECT_EQ(text_of(hud_.telemetry_text), step.text);
      EXPECT_EQ(messages(), std::vector<Bytes>{step.message});
    }
    EXPECT_EQ(hud_.camera_data_up, 0);
    EXPECT_EQ(hud_.telemetry_link_up, 0);
    EXPECT_EQ(hud_.camera_status_valid, 0);
    EXPECT_EQ(hud_.restart_flag, 0);
    EXPECT_EQ(hud_.power_flag, 0);
    EXPECT_FALSE(config_.camera_connected);
    EXPECT_EQ(ip_forward(), "1\n");
  }
}

TEST_F(TelemetryTest, DatagramsThatAreNoPushStillKeepTheLinkUp) {
  struct Row {
    const char* name;
    Bytes datagram;
  };
  Bytes claims_more = PushPacket(49).u8(11, 0x80).sealed();
  claims_more[1] = 50;
  Bytes claims_less = PushPacket(50).u8(11, 0x80).sealed();
  claims_less[1] = 49;
  Bytes oversized(300, 0x80);
  oversized[1] = 300 & 0xFF;
  const Row rows[] = {
      {"length byte says more", claims_more},
      {"length byte says less", claims_less},
      {"a length of no push", PushPacket(30).u8(11, 0x80).sealed()},
      {"a single byte", {0x55}},
      {"longer than any packet", oversized},
  };
  camera_.clock_sync_pending = false;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clock_.advance(2500);
    EXPECT_EQ(deliver(row.datagram), Telemetry::Received::Datagram);
    EXPECT_EQ(messages(), std::vector<Bytes>{}) << "nothing decoded";
    EXPECT_EQ(hud_.cam_status_11, 0);
    EXPECT_TRUE(link_.data_link_up());
    clock_.advance(2500);
    telemetry_.data_link_watchdog();
    EXPECT_EQ(messages(), std::vector<Bytes>{kLinkUpMessage})
        << "5000 ms after the first, 2500 after this one";
  }
}

// An empty datagram is no camera packet and no failure: the thread takes
// the next one at once, and nothing else changes.
TEST_F(TelemetryTest, AnEmptyDatagramIsPassedOverAndChangesNothing) {
  camera_.clock_sync_pending = true;
  link_up();
  const UniqueFd stranger = test::udp_socket({"127.0.0.1", 0});
  for (const int from : {pump_.get(), stranger.get()}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(deliver({}, from), Telemetry::Received::Empty);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no link steps";
    EXPECT_TRUE(link_.data_link_up());
  }
  telemetry_.data_link_watchdog();  // sends the camera clock to the peer
  EXPECT_EQ(packets_back().size(), 1u) << "packets still go to packetpump";
  EXPECT_EQ(packets_back(stranger.get()), std::vector<Bytes>{});

  clock_.advance(3001);
  deliver({});
  telemetry_.data_link_watchdog();
  EXPECT_FALSE(link_.data_link_up()) << "an empty datagram keeps no link up";
}

TEST_F(TelemetryTest, WhileTheCameraIsDisabledDatagramsAreDroppedAndTheHudSaysSo) {
  camera_.clock_sync_pending = false;
  link_up();
  config_.camera_disabled = true;
  struct Step {
    std::int32_t advance;
    bool up_after_watchdog;
  };
  for (const Step& step : {Step{1000, true}, Step{2001, false}, Step{3000, false}}) {
    SCOPED_TRACE(step.advance);
    clock_.advance(step.advance);
    EXPECT_EQ(deliver(PushPacket(49).u8(11, 0x80).sealed()), Telemetry::Received::CameraDisabled);
    EXPECT_EQ(hud_.cam_status_11, 0) << "not decoded";
    EXPECT_EQ(messages(), std::vector<Bytes>{});
    telemetry_.data_link_watchdog();
    EXPECT_EQ(link_.data_link_up(), step.up_after_watchdog) << "dropped datagrams do not keep the link up";
    EXPECT_EQ(text_of(hud_.telemetry_text), "telemetry disabled");
    EXPECT_EQ(messages(), std::vector<Bytes>{kCameraDisabledMessage});
  }
  EXPECT_EQ(hud_.camera_data_up, 0);
}

TEST_F(TelemetryTest, TheHistogramExpiresOnTheFirstWatchdogPassAfter5000Ms) {
  camera_.clock_sync_pending = false;
  for (const std::int32_t start : {-2'000'000'000, 2'147'481'000, -3000}) {
    SCOPED_TRACE(start);
    clock_.set(start);
    deliver(PushPacket(77, 0x02, 0x61).u8(11, 1).sealed());
    ASSERT_EQ(hud_.histogram_ms, start);
    clock_.advance(5000);
    telemetry_.data_link_watchdog();
    EXPECT_EQ(hud_.histogram_ms, start);
    clock_.advance(1);
    telemetry_.data_link_watchdog();
    EXPECT_EQ(hud_.histogram_ms, 0);
  }
}

TEST_F(TelemetryTest, WhileUpTheWatchdogClearsTheHudTextsAndShowsTheHudIfEnabled) {
  camera_.clock_sync_pending = false;
  copy_text(hud_.product_name, "Quillerbandix");
  copy_text(hud_.reserved_text, "menu");
  copy_text(hud_.version_text, "v.0.21.12");
  telemetry_.data_link_watchdog();
  EXPECT_EQ(text_of(hud_.product_name), "Quillerbandix") << "left alone while down";
  EXPECT_EQ(text_of(hud_.version_text), "v.0.21.12");
  EXPECT_EQ(text_of(hud_.telemetry_text), "telemetry disconnected");

  link_up();
  telemetry_.data_link_watchdog();
  EXPECT_EQ(text_of(hud_.product_name), "");
  EXPECT_EQ(text_of(hud_.reserved_text), "");
  EXPECT_EQ(text_of(hud_.version_text), "");
  EXPECT_EQ(text_of(hud_.telemetry_text), "");
  EXPECT_FALSE(hud_.hud_shown) << "hud_enabled is off";

  config_.hud_enabled = true;
  telemetry_.data_link_watchdog();
  EXPECT_TRUE(hud_.hud_shown);
}

TEST_F(TelemetryTest, WhileUpAndUntilAViewerSetsItTheWatchdogSendsTheCameraClock) {
  link_up();
  const std::time_t before = std::time(nullptr);
  telemetry_.data_link_watchdog();
  const std::time_t after = std::time(nullptr);
  const auto packets = packets_back();
  ASSERT_EQ(packets.size(), 1u);
  const Bytes& date = packets[0];
  ASSERT_EQ(date.size(), 20u);
  EXPECT_EQ(Bytes(date.begin(), date.begin() + 6), (Bytes{0x55, 0x14, 0x04, 0x6D, 0x02, 0x01}));
  EXPECT_EQ(Bytes(date.begin() + 7, date.begin() + 11), (Bytes{0x00, 0x40, 0x02, 0x54}));
  EXPECT_TRUE(packet_crc_ok(date.data(), date.size()));
  std::tm local{};
  local.tm_year = (date[11] | date[12] << 8) - 1900;
  local.tm_mon = date[13] - 1;
  local.tm_mday = date[14];
  local.tm_hour = date[15];
  local.tm_min = date[16];
  local.tm_sec = date[17];
  local.tm_isdst = -1;
  const std::time_t sent = std::mktime(&local);
  EXPECT_GE(sent, before);
  EXPECT_LE(sent, after);

  camera_.clock_sync_pending = false;
  telemetry_.data_link_watchdog();
  EXPECT_EQ(packets_back(), std::vector<Bytes>{}) << "a viewer set the camera time";
}

// The thread runs for the life of the process, as in the daemon, so what it
// uses is never torn down (each test is a process of its own).
TEST(TelemetryThread, DecodesThePushesThatArriveOnTheLinkSocket) {
  struct Daemon {
    HudRecord hud{};
    Records records{hud};
    CameraPresence presence{records};
    test::FakeClock clock;
    CameraState camera;
    MotionState motion;
    ViewerLink viewers{records, clock};
    MediaListing media{records};
    CameraLink link{records};
    CameraOperations operations{link, records, camera, motion, media};
    Telemetry telemetry{link, records, presence, camera, motion, viewers, operations, clock};
  };
  Daemon& daemon = *new Daemon;
  daemon.link.init_camera_link();
  daemon.telemetry.start_telemetry_thread();

  const UniqueFd pump = test::udp_socket({"127.0.0.1", 0});
  const Bytes attitude = PushPacket(25, 0x04, 0x05).u16(11, 347).sealed();
  ASSERT_TRUE(test::send_datagram(pump.get(), {"127.0.0.1", CameraLink::kPort},
                                  std::string(attitude.begin(), attitude.end())));
  EXPECT_TRUE(test::wait_until(
      [&] {
        return load_relaxed(daemon.hud.camera_data_up) == 1 &&
               load_relaxed(daemon.hud.gimbal_pitch_rad) > 0.78;
      },
      2000ms));
}

}  // namespace
}  // namespace qbx
