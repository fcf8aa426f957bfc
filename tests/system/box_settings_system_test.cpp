// The box's settings through the real daemon: a viewer changes one, it
// survives a restart, and sibling processes hand in their commands through
// the HUD record.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/shared_records.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Process;
using test::SharedMapping;
using test::TestViewer;

constexpr auto kStartTimeout = 5s;
// A change runs tools and flushes files; a pass of the status loop is 3 s.
constexpr auto kEffectTimeout = 10s;
constexpr const char* kMaster = "/boot/quillerbandix.conf";
constexpr const char* kCopy = "/run/quillerbandix.conf";

class BoxSettingsSystemTest : public ::testing::Test {
 protected:
  // As on a box: the master on /boot, its copy in /run, and the daemon's
  // working directory reaching the copy.
  void SetUp() override {
    test::write_file(kMaster, "video_bitrate=1000000\r\n");
    test::write_file(kCopy, "video_bitrate=1000000\n");
    const std::filesystem::path config = test::work_dir() + "/quillerbandix.conf";
    std::filesystem::remove(config);
    std::filesystem::create_symlink(kCopy, config);
  }

  static Process start_daemon() {
    Process daemon({test::bin_path("quillerbandix")});
    EXPECT_TRUE(daemon.wait_for_errors("Init P2P client\n", kStartTimeout)) << daemon.errors();
    return daemon;
  }

  static void register_viewer(const TestViewer& viewer) {
    viewer.register_viewer();
    ASSERT_TRUE(viewer.wait_for_reply(kStartTimeout));
  }

  static void command(const TestViewer& viewer, std::string_view json) {
    viewer.send(test::viewer_frame(json));
  }

  // A sibling process's command, written last byte first: the daemon takes
  // the field up once its first byte is set, and then finds the text whole.
  static void leave_pending_command(HudRecord& hud, std::string_view json) {
    for (std::size_t i = json.size(); i-- > 0;) {
      std::atomic_ref<char>(hud.pending_command[i]).store(json[i]);
    }
  }

  static bool file_holds(const char* path, std::string_view text) {
    const auto content = test::read_file(path);
    return content && content->find(text) != std::string::npos;
  }
};

TEST_F(BoxSettingsSystemTest, ASettingAViewerChangesSurvivesARestart) {
  Process daemon = start_daemon();
  TestViewer viewer;
  register_viewer(viewer);
  command(viewer, R"({"cmd":"updateparam","name":"video_bitrate","value":"2500000"})");
  ASSERT_TRUE(
      test::wait_until([] { return file_holds(kCopy, "\nvideo_bitrate=2500000\n"); }, kEffectTimeout));
  EXPECT_TRUE(file_holds(kMaster, "\r\nvideo_bitrate=2500000\r\n"));

  command(viewer, R"({"cmd":"restart"})");
  ASSERT_EQ(daemon.wait_exit(kEffectTimeout), 3) << daemon.errors();

  // The new daemon must publish the value it read, not find the old one.
  SharedMapping config_mem(kConfigRecordName);
  ASSERT_TRUE(config_mem.holds<ConfigRecord>());
  std::atomic_ref<std::int32_t>(config_mem.as<ConfigRecord>().video_bitrate).store(0);
  Process again = start_daemon();
  EXPECT_TRUE(test::wait_until(
      [&] {
        return std::atomic_ref<std::int32_t>(config_mem.as<ConfigRecord>().video_bitrate).load() == 2500000;
      },
      kEffectTimeout));

  register_viewer(viewer);
  command(viewer, R"({"cmd":"configrequest"})");
  const auto report = viewer.next_message('{', kEffectTimeout);
  ASSERT_TRUE(report);
  const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> document(
      cJSON_ParseWithLength(report->payload.data(), report->payload.size()), &cJSON_Delete);
  EXPECT_EQ(cJSON_GetNumberValue(cJSON_GetObjectItem(document.get(), "vbitrate")), 2500000)
      << report->payload;
}

TEST_F(BoxSettingsSystemTest, APendingRebootFromASiblingProcessRunsOnce) {
  Process daemon = start_daemon();
  SharedMapping hud_mem(kHudRecordName);
  ASSERT_TRUE(hud_mem.holds<HudRecord>());
  HudRecord& hud = hud_mem.as<HudRecord>();
  const auto pending_cleared = [&] { return std::atomic_ref<char>(hud.pending_command[0]).load() == '\0'; };

  leave_pending_command(hud, R"({"cmd":"reboot"})");
  ASSERT_TRUE(test::wait_until([&] { return pending_cleared() && !test::stub_calls("reboot").empty(); },
                               kEffectTimeout));
  // A later command shows that the poller went on without running the
  // reboot again.
  leave_pending_command(hud, R"({"cmd":"rc","name":"showchannels","value":"1"})");
  ASSERT_TRUE(test::wait_until(
      [&] { return pending_cleared() && std::atomic_ref<bool>(hud.show_rc_channels).load(); },
      kEffectTimeout));
  EXPECT_EQ(test::stub_calls("reboot"), (std::vector<test::StubCall>{{"reboot"}}));
  EXPECT_TRUE(daemon.running());
}

}  // namespace
}  // namespace qbx
