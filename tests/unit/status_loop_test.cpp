#include "daemon/core/status_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "daemon/media/media_listing.h"
#include "daemon/state/build_settings.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using test::set_stub_output;
using test::set_stub_status;
using test::stub_calls;

class StatusLoopTest : public ::testing::Test {
 protected:
  ConfigRecord& config() { return records_.config_record(); }
  // A pass, then the round of tools it asked for, which the probes' thread
  // runs beside the passes.
  void pass_and_round() {
    loop_.run_pass();
    loop_.probes().serve_request();
  }
  // A pass that reports what the tools answer now.
  void pass_reporting_the_tools() {
    pass_and_round();
    loop_.run_pass();
  }

  HudRecord hud_{};
  Records records_{hud_};
  CameraPresence presence_{records_};
  test::FakeClock clock_;
  ViewerLink viewers_{records_, clock_};
  MediaRelay video_{records_, presence_, viewers_, clock_};
  CameraState camera_state_;
  MotionState motion_;
  MediaListing media_{records_};
  CameraLink camera_link_{records_};
  CameraOperations operations_{camera_link_, records_, camera_state_, motion_, media_};
  Telemetry telemetry_{camera_link_, records_, presence_,   camera_state_,
                       motion_,      viewers_, operations_, clock_};
  RelayClient relay_{records_};
  StatusLoop loop_{records_, {video_, telemetry_, viewers_, relay_}, clock_};
};

TEST_F(StatusLoopTest, PingsTheProbeHostOnEveryTenthPassFromTheFirst) {
  std::vector<std::size_t> calls_after_pass;
  for (int pass = 0; pass <= 20; ++pass) {
    pass_and_round();
    calls_after_pass.push_back(stub_calls("ping").size());
  }
  EXPECT_EQ(calls_after_pass[0], 1u);
  EXPECT_EQ(calls_after_pass[9], 1u) << "no probe on passes 1-9";
  EXPECT_EQ(calls_after_pass[10], 2u);
  EXPECT_EQ(calls_after_pass[19], 2u);
  EXPECT_EQ(calls_after_pass[20], 3u);
  EXPECT_EQ(stub_calls("ping")[0],
            (std::vector<std::string>{"ping", "-c", "1", "-W", "1", kInternetProbeHost}));
}

TEST_F(StatusLoopTest, InternetReachableFollowsThePing) {
  set_stub_status("ping", 1);
  pass_reporting_the_tools();
  EXPECT_FALSE(config().internet_reachable);
  set_stub_status("ping", 0);
  for (int pass = 0; pass < 20 && stub_calls("ping").size() < 2; ++pass) pass_and_round();
  ASSERT_EQ(stub_calls("ping").size(), 2u) << "the tenth pass probes again";
  loop_.run_pass();
  EXPECT_TRUE(config().internet_reachable);
}

// The passes go on while a round runs; what they ask for meanwhile makes one
// more round, which keeps the internet probe that any of them asked for.
TEST_F(StatusLoopTest, PassesWhileARoundRunsMakeOneRoundThatKeepsTheirProbe) {
  copy_text(config().camera_iface, "wifi0");
  for (int pass = 0; pass < 5; ++pass) loop_.run_pass();
  loop_.probes().serve_request();
  loop_.probes().serve_request();
  EXPECT_EQ(stub_calls("ping").size(), 1u) << "asked for by pass 0 only";
  EXPECT_EQ(stub_calls("linkprobe").size(), 1u);
  EXPECT_EQ(stub_calls("pidof").size(), 1u);
}

TEST_F(StatusLoopTest, WithoutACameraInterfaceTheLinkIsNotQueriedAndReportsNothing) {
  copy_text(config().camera_link_ssid, "stale");
  copy_text(hud_.camera_link_ssid, "stale");
  hud_.camera_link_quality = 55.0;
  set_stub_output("linkprobe", R"({"ssid":"camnet","freq":5745,"quality":50,"quality_max":70})");
  pass_reporting_the_tools();
  EXPECT_TRUE(stub_calls("linkprobe").empty());
  EXPECT_STREQ(config().camera_link_ssid, "");
  EXPECT_STREQ(hud_.camera_link_ssid, "");
  EXPECT_EQ(hud_.camera_link_quality, 0.0);
  EXPECT_EQ(hud_.camera_link_frequency, 0);

  // An interface that goes takes the link it had with it at once.
  copy_text(config().camera_iface, "wifi0");
  pass_reporting_the_tools();
  ASSERT_STREQ(hud_.camera_link_ssid, "camnet");
  copy_text(config().camera_iface, "");
  loop_.run_pass();
  EXPECT_STREQ(config().camera_link_ssid, "");
  EXPECT_STREQ(hud_.camera_link_ssid, "");
  EXPECT_EQ(hud_.camera_link_quality, 0.0);
  EXPECT_EQ(hud_.camera_link_frequency, 0);
}

TEST_F(StatusLoopTest, ReportsTheCameraLinkOfTheCameraInterface) {
  struct Case {
    const char* name;
    const char* output;
    const char* ssid;
    double quality;
    std::int16_t frequency;
  };
  const Case cases[] = {
      {"a good link", R"({"ssid":"camnet","freq":5745,"quality":50,"quality_max":70,"signal":-60})", "camnet",
       50.0 / 70.0 * 100.0, 5745},
      {"no maximum gives 0", R"({"ssid":"osmo","quality":50,"quality_max":0})", "osmo", 0.0, 0},
      {"frequency keeps its low 16 bits", R"({"freq":70000})", "", 0.0,
       static_cast<std::int16_t>(70000 - 65536)},
      {"a 39-character ssid", R"({"ssid":"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopq"})",
       "abcdefghijklmnopqrstuvwxyzabcdefghijklm", 0.0, 0},
      {"the tool said nothing this time", "", "", 0.0, 0},
  };
  copy_text(config().camera_iface, "wifi0");
  for (const auto& c : cases) {
    set_stub_output("linkprobe", c.output);
    pass_reporting_the_tools();
    EXPECT_STREQ(config().camera_link_ssid, c.ssid) << c.name;
    EXPECT_STREQ(hud_.camera_link_ssid, c.ssid) << c.name;
    EXPECT_DOUBLE_EQ(hud_.camera_link_quality, c.quality) << c.name;
    EXPECT_EQ(hud_.camera_link_frequency, c.frequency) << c.name;
  }
  EXPECT_EQ(stub_calls("linkprobe").back(), (std::vector<std::string>{"linkprobe", "wifi0"}));
}

TEST_F(StatusLoopTest, AccessPointRunsWhileHostapdIsFound) {
  pass_reporting_the_tools();
  EXPECT_FALSE(config().access_point_running);
  EXPECT_EQ(stub_calls("pidof").back(), (std::vector<std::string>{"pidof", "hostapd"}));
  set_stub_status("pidof", 0);
  pass_reporting_the_tools();
  EXPECT_TRUE(config().access_point_running);
}

TEST_F(StatusLoopTest, OnboardRecordingFollowsTheMarkerFile) {
  test::write_file(StatusLoop::kOnboardRecordingMarker, "");
  loop_.run_pass();
  EXPECT_TRUE(hud_.onboard_recording);
  ASSERT_EQ(unlink(StatusLoop::kOnboardRecordingMarker), 0);
  loop_.run_pass();
  EXPECT_FALSE(hud_.onboard_recording);
}

TEST_F(StatusLoopTest, EndsEachPassWithTheHeartbeatAndPublishesTheWholeRecord) {
  ConfigRecord published{};
  records_.attach_published_config(&published);
  copy_text(config().ap_ssid, "boxnet");
  clock_.set(123456);
  loop_.run_pass();
  EXPECT_EQ(config().heartbeat_ms, 123456);
  EXPECT_EQ(std::memcmp(&published, &config(), sizeof published), 0);

  published.hdmi_enabled = true;  // another process writing into the shared record
  clock_.advance(3000);
  loop_.run_pass();
  EXPECT_FALSE(published.hdmi_enabled);
  EXPECT_EQ(published.heartbeat_ms, 126456);
}

}  // namespace
}  // namespace qbx
