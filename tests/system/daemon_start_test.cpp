// The real daemon, started in the sandbox: what it leaves in the shared
// records at start-up and on each pass of its status loop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/shared_records.h"
#include "common/text.h"
#include "daemon/state/build_settings.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Process;
using test::SharedMapping;

constexpr auto kStartTimeout = 5s;
constexpr auto kPassTimeout = 5s;  // one pass is 3 s apart
// A tool that hangs is killed at its time limit, 3 s at most.
constexpr auto kHungPassTimeout = 10s;
constexpr auto kPeriod = 3000ms;
// A busy machine wakes the loop late now and then.
constexpr auto kPeriodTolerance = 500ms;
constexpr std::size_t kPeriodsMeasured = 4;

const char* const kConfigFile =
    "; test box\n"
    "osd_enabled=1\n"
    "internal_camera_enabled=1\n"
    "internal_camera_fullscreen=0\n"
    "focus_assistant_enabled=1\n"
    "record_enabled=1\n"
    "hdmi_enabled=1\n"
    "video_width=1920\n"
    "ap_ssid=\"boxnet\"\n"
    "camera_iface=\n";

class DaemonStartTest : public ::testing::Test {
 protected:
  void SetUp() override { test::write_file(test::work_dir() + "/quillerbandix.conf", kConfigFile); }

  Process start_daemon() {
    Process daemon({test::bin_path("quillerbandix")});
    EXPECT_TRUE(daemon.wait_for_errors("Init P2P client\n", kStartTimeout)) << daemon.errors();
    return daemon;
  }

  // The heartbeat that the daemon published at the end of its latest pass.
  static std::int32_t published_heartbeat() {
    SharedMapping config(kConfigRecordName);
    return config.as<ConfigRecord>().heartbeat_ms;
  }

  static bool wait_for_pass_after(std::int32_t heartbeat) {
    return test::wait_until([&] { return published_heartbeat() != heartbeat; }, kPassTimeout);
  }
};

TEST_F(DaemonStartTest, PrintsItsBannerStartsItsServicesInOrderAndSetsTheGovernor) {
  Process daemon = start_daemon();
  EXPECT_EQ(daemon.output(), "\x1b[1;37mQuillerbandix v.0.21.12\x1b[0m\n");
  const std::string errors = daemon.errors();
  std::size_t at = 0;
  for (const char* line :
       {"Init video bridge\n", "Init transcode\n", "Init audio source\n", "Init video source\n",
        "Init data source\n", "Init device discovery\n", "Init FTP\n", "Init P2P client\n"}) {
    const auto found = errors.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " missing or out of order in:\n" << errors;
    at = found + std::strlen(line);
  }
  EXPECT_TRUE(test::wait_until(
      [] {
        return test::read_file("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor") == "performance\n";
      },
      kStartTimeout));
}

TEST_F(DaemonStartTest, ClearsTheHudRecordAndFillsItsStartContent) {
  {
    // Left-overs of an earlier run must not survive the start.
    HudRecord* old = open_hud_record();
    ASSERT_NE(old, nullptr);
    std::memset(old, 0xAA, sizeof *old);
  }
  Process daemon = start_daemon();
  SharedMapping mapping(kHudRecordName);
  const auto& hud = mapping.as<HudRecord>();

  EXPECT_EQ(hud.daemon_started, 1);
  EXPECT_EQ(std::memcmp(hud.product_name, "Quillerbandix", 14), 0);
  EXPECT_STREQ(hud.version_text, "v.0.21.12");
  EXPECT_EQ(hud.osd_enabled, true);
  EXPECT_EQ(hud.hud_shown, false);
  EXPECT_EQ(hud.internal_camera_enabled, true);
  EXPECT_EQ(hud.internal_camera_fullscreen, false);
  EXPECT_EQ(hud.focus_assistant_enabled, true);
  EXPECT_EQ(hud.record_enabled, true);
  EXPECT_EQ(hud.unused_15[0], 0);
  EXPECT_EQ(hud.pending_command[0], 0);
  EXPECT_EQ(hud.last_media_file[0], 0);
}

TEST_F(DaemonStartTest, PublishesItsConfigurationAtTheEndOfTheFirstPass) {
  Process daemon = start_daemon();
  ASSERT_TRUE(wait_for_pass_after(0)) << daemon.errors();
  SharedMapping mapping(kConfigRecordName);
  const auto& config = mapping.as<ConfigRecord>();

  EXPECT_TRUE(config.hdmi_enabled);
  EXPECT_EQ(config.video_width, 1920);
  EXPECT_EQ(config.video_height, 720) << "default";
  EXPECT_EQ(config.video_bitrate, 1000000) << "default";
  EXPECT_STREQ(config.ap_ssid, "boxnet");
  EXPECT_STREQ(config.rc_input_mode, "pwm");
  EXPECT_STREQ(config.rc2_input_mode, "sbus");
  EXPECT_STREQ(config.server_host, kDefaultRelayHost);
  EXPECT_EQ(config.server_port, 4242);
  EXPECT_STREQ(config.software_version, "0.21.12");
  EXPECT_EQ(config.reserved_one, 1);
  EXPECT_STREQ(config.camera_link_ssid, "");
  EXPECT_LT(elapsed_ms(now_ms(), config.heartbeat_ms), 4000);
}

TEST_F(DaemonStartTest, EachPassRepublishesTheRecordAndAdvancesTheHeartbeat) {
  Process daemon = start_daemon();
  ASSERT_TRUE(wait_for_pass_after(0));
  const std::int32_t first = published_heartbeat();
  {
    SharedMapping mapping(kConfigRecordName);
    auto& config = mapping.as<ConfigRecord>();
    config.hdmi_enabled = false;  // a sibling scribbling into the daemon's record
    copy_text(config.ap_ssid, "intruder");
  }
  ASSERT_TRUE(wait_for_pass_after(first));
  EXPECT_GE(elapsed_ms(published_heartbeat(), first), 2900);
  SharedMapping mapping(kConfigRecordName);
  EXPECT_TRUE(mapping.as<ConfigRecord>().hdmi_enabled);
  EXPECT_STREQ(mapping.as<ConfigRecord>().ap_ssid, "boxnet");
}

TEST_F(DaemonStartTest, ProbesTheInternetOnPassZeroAndThenEveryTenthPass) {
  test::set_stub_status("ping", 0);
  Process daemon = start_daemon();
  const auto probes = [] { return test::stub_calls("ping").size(); };
  std::int32_t heartbeat = 0;
  for (int pass = 0; pass <= 10; ++pass) {
    ASSERT_TRUE(wait_for_pass_after(heartbeat)) << "pass " << pass;
    heartbeat = published_heartbeat();
    if (pass % 10 == 0) {
      // The probe runs beside the pass that asks for it.
      const std::size_t expected = static_cast<std::size_t>(pass / 10 + 1);
      EXPECT_TRUE(test::wait_until([&] { return probes() == expected; }, kPassTimeout)) << "pass " << pass;
    } else {
      EXPECT_EQ(probes(), 1u) << "pass " << pass << " does not probe";
    }
  }
  EXPECT_EQ(test::stub_calls("ping").at(0),
            (std::vector<std::string>{"ping", "-c", "1", "-W", "1", kInternetProbeHost}));
  SharedMapping mapping(kConfigRecordName);
  EXPECT_TRUE(mapping.as<ConfigRecord>().internet_reachable);
}

TEST_F(DaemonStartTest, ASecondStartAttachesToBothRecordsWithoutResizingThem) {
  {
    Process first = start_daemon();
    ASSERT_TRUE(wait_for_pass_after(0));
  }  // killed
  SharedMapping(kHudRecordName).as<HudRecord>().last_media_file[0] = 'x';
  SharedMapping(kConfigRecordName).as<ConfigRecord>().heartbeat_ms = 0;

  Process second = start_daemon();
  ASSERT_TRUE(wait_for_pass_after(0));
  EXPECT_EQ(test::shm_size(kHudRecordName), std::optional<std::size_t>(kHudRecordSize));
  EXPECT_EQ(test::shm_size(kConfigRecordName), std::optional<std::size_t>(kConfigRecordSize));
  EXPECT_EQ(SharedMapping(kHudRecordName).as<HudRecord>().last_media_file[0], 0) << "cleared again";
  EXPECT_EQ(SharedMapping(kConfigRecordName).as<ConfigRecord>().video_width, 1920);
}

// At boot a sibling may have created a record and not sized it yet when the
// daemon maps it; a page of the mapping beyond the record's end would kill
// the daemon at its first touch.
TEST_F(DaemonStartTest, StartsOnEmptyRecordsThatAnotherProgramCreated) {
  for (const char* name : {kHudRecordName, kConfigRecordName}) {
    const int fd = shm_open(name, O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0) << name;
    close(fd);
    ASSERT_EQ(test::shm_size(name), std::optional<std::size_t>(0)) << name;
  }
  Process daemon = start_daemon();
  ASSERT_TRUE(wait_for_pass_after(0)) << daemon.errors();
  EXPECT_EQ(test::shm_size(kHudRecordName), std::optional<std::size_t>(kHudRecordSize));
  EXPECT_EQ(test::shm_size(kConfigRecordName), std::optional<std::size_t>(kConfigRecordSize));
  EXPECT_EQ(SharedMapping(kHudRecordName).as<HudRecord>().daemon_started, 1);
  EXPECT_EQ(SharedMapping(kConfigRecordName).as<ConfigRecord>().video_width, 1920);
  EXPECT_TRUE(daemon.running());
}

// The status loop runs outside tools on its passes. One that hangs, even
// after printing what would count as an answer, is killed at its time limit
// and counts as failed; the passes go on and every tool started is reaped.
TEST_F(DaemonStartTest, AHungToolDoesNotHoldUpTheStatusLoop) {
  struct Case {
    const char* tool;
    const char* output;
    std::function<bool(const ConfigRecord&)> answered;
  };
  const Case cases[] = {
      {"linkprobe", "{\"ssid\":\"camnet\",\"freq\":5745}\n",
       [](const ConfigRecord& config) { return config.camera_link_ssid[0] != '\0'; }},
      {"ping", "", [](const ConfigRecord& config) { return config.internet_reachable != 0; }},
      {"pidof", "", [](const ConfigRecord& config) { return config.access_point_running != 0; }},
  };
  std::string config = kConfigFile;
  const std::string no_camera_link = "camera_iface=\n";
  config.replace(config.find(no_camera_link), no_camera_link.size(), "camera_iface=wlan1\n");
  test::write_file(test::work_dir() + "/quillerbandix.conf", config);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    test::set_stub_output(c.tool, c.output);
    test::set_stub_status(c.tool, 0);
    test::set_stub_hangs(c.tool);
    {
      Process daemon = start_daemon();
      std::int32_t heartbeat = 0;
      for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(test::wait_until([&] { return published_heartbeat() != heartbeat; }, kHungPassTimeout))
            << "pass " << pass << "\n"
            << daemon.errors();
        heartbeat = published_heartbeat();
      }
      EXPECT_FALSE(c.answered(SharedMapping(kConfigRecordName).as<ConfigRecord>()));

      const std::vector<int> hung = test::hung_stub_pids(c.tool);
      EXPECT_FALSE(hung.empty());
      for (const pid_t pid : hung) {
        EXPECT_TRUE(test::wait_until([&] { return kill(pid, 0) != 0; }, kHungPassTimeout))
            << c.tool << " " << pid << " is still there";
      }
      EXPECT_TRUE(daemon.running());
    }  // the daemon is stopped
    test::reset_stub(c.tool);
    SharedMapping(kConfigRecordName).as<ConfigRecord>().heartbeat_ms = 0;
  }
}

// The tools run beside the passes, one at a time: with every one of them
// hanging until its time limit, the passes keep their period.
TEST_F(DaemonStartTest, HungToolsLeaveTheStatusLoopItsPeriod) {
  const char* const tools[] = {"linkprobe", "ping", "pidof"};
  std::string config = kConfigFile;
  const std::string no_camera_link = "camera_iface=\n";
  config.replace(config.find(no_camera_link), no_camera_link.size(), "camera_iface=wlan1\n");
  test::write_file(test::work_dir() + "/quillerbandix.conf", config);
  for (const char* tool : tools) test::set_stub_hangs(tool);
  const auto tools_running = [&] {
    std::size_t running = 0;
    for (const char* tool : tools) {
      for (const pid_t pid : test::hung_stub_pids(tool)) running += kill(pid, 0) == 0;
    }
    return running;
  };

  Process daemon = start_daemon();
  std::vector<std::int32_t> heartbeats;
  std::size_t most_tools_at_once = 0;
  while (heartbeats.size() <= kPeriodsMeasured) {
    const std::int32_t last = heartbeats.empty() ? 0 : heartbeats.back();
    ASSERT_TRUE(test::wait_until(
        [&] {
          most_tools_at_once = std::max(most_tools_at_once, tools_running());
          return published_heartbeat() != last;
        },
        kHungPassTimeout))
        << "pass " << heartbeats.size() << "\n"
        << daemon.errors();
    heartbeats.push_back(published_heartbeat());
  }
  for (std::size_t i = 1; i < heartbeats.size(); ++i) {
    const std::int32_t period_ms = elapsed_ms(heartbeats[i], heartbeats[i - 1]);
    EXPECT_NEAR(period_ms, kPeriod.count(), kPeriodTolerance.count()) << "period " << i;
  }
  EXPECT_LE(most_tools_at_once, 1u);
  EXPECT_FALSE(test::stub_calls("linkprobe").empty());
  EXPECT_TRUE(daemon.running());
}

// Someone at a shell asking for help gets the usage, not a second daemon that
// sets the governor, runs tools and takes over the shared records.
TEST_F(DaemonStartTest, RefusesAnyArgumentWithItsUsageAndChangesNothing) {
  const std::vector<std::vector<std::string>> argument_lists = {{"--help"}, {"-h"}, {"x"}, {""}};
  for (const auto& arguments : argument_lists) {
    SCOPED_TRACE("argument \"" + arguments.front() + "\"");
    std::vector<std::string> argv = {test::bin_path("quillerbandix")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process daemon(argv);
    ASSERT_EQ(daemon.wait_exit(kStartTimeout), std::optional<int>(2)) << daemon.errors();
    EXPECT_EQ(
        daemon.errors(),
        "usage: quillerbandix (takes no arguments; run in the directory that holds quillerbandix.conf)\n");
    EXPECT_EQ(daemon.output(), "");
    EXPECT_EQ(test::shm_size(kHudRecordName), std::nullopt);
    EXPECT_EQ(test::shm_size(kConfigRecordName), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_empty(test::sandbox_dir() + "/calls")) << "a tool ran";
    EXPECT_EQ(test::read_file("/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor"), std::nullopt);
  }
}

// An unconfigured box gets no defaults, above all no relay server to call.
TEST_F(DaemonStartTest, WithoutAConfigurationFileRunsUnconfigured) {
  ASSERT_EQ(std::remove((test::work_dir() + "/quillerbandix.conf").c_str()), 0);
  Process daemon = start_daemon();
  ASSERT_TRUE(wait_for_pass_after(0));
  SharedMapping mapping(kConfigRecordName);
  const auto& config = mapping.as<ConfigRecord>();
  EXPECT_STREQ(config.server_host, "");
  EXPECT_EQ(config.server_port, 0);
  EXPECT_EQ(config.video_width, 0);
  EXPECT_EQ(config.video_bitrate, 0);
  EXPECT_STREQ(config.rc_input_map, "");
  EXPECT_FALSE(config.hdmi_enabled);
  EXPECT_STREQ(config.rc_input_mode, "pwm");
  EXPECT_STREQ(config.rc2_input_mode, "sbus");
}

}  // namespace
}  // namespace qbx
