#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "daemon/media/wifi_utils.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::set_stub_output;

struct Expected {
  std::int32_t frequency;
  int quality;
  int quality_max;
  int signal;
  const char* ssid;  // nullptr: none
};

void expect_status(const LinkStatus& status, const Expected& e, const std::string& name) {
  EXPECT_EQ(status.frequency, e.frequency) << name;
  EXPECT_EQ(status.quality, e.quality) << name;
  EXPECT_EQ(status.quality_max, e.quality_max) << name;
  EXPECT_EQ(status.signal, e.signal) << name;
  EXPECT_EQ(status.has_ssid, e.ssid != nullptr) << name;
  if (e.ssid != nullptr) {
    EXPECT_EQ(std::string(text_of(status.ssid)), e.ssid) << name;
  }
}

TEST(QueryLinkStatus, StoresTheMembersOfEachLine) {
  struct Case {
    const char* name;
    const char* output;
    Expected expected;
  };
  const Case cases[] = {
      {"one full line",
       R"({"ssid":"camnet","freq":5745,"quality":50,"quality_max":70,"signal":-60})"
       "\n",
       {5745, 50, 70, -60, "camnet"}},
      {"later lines add to earlier ones",
       "{\"freq\":2412,\"ssid\":\"osmo\"}\n{\"signal\":-71}\n",
       {2412, 0, 0, -71, "osmo"}},
      {"a later line overwrites", "{\"quality\":10}\n{\"quality\":20}\n", {0, 20, 0, 0, nullptr}},
      {"member names in any case", "{\"SSID\":\"x\",\"Freq\":5180}\n", {5180, 0, 0, 0, "x"}},
      {"numbers keep their low 8 bits",
       "{\"quality\":300,\"quality_max\":-1,\"signal\":200}\n",
       {0, 44, -1, -56, nullptr}},
      {"lines that are not JSON are skipped",
       "Link is up\n[1,2]\n{\"freq\":5200}\nnot json\n",
       {5200, 0, 0, 0, nullptr}},
      {"an ssid that is not text is skipped", "{\"ssid\":5}\n", {0, 0, 0, 0, nullptr}},
      {"an ssid is cut to 39 characters",
       "{\"ssid\":\"0123456789012345678901234567890123456789xyz\"}\n",
       {0, 0, 0, 0, "012345678901234567890123456789012345678"}},
      {"no output", "", {0, 0, 0, 0, nullptr}},
  };
  for (const auto& c : cases) {
    set_stub_output("linkprobe", c.output);
    LinkStatus status;
    EXPECT_EQ(query_link_status("wifi0", status), 0) << c.name;
    expect_status(status, c.expected, c.name);
  }
}

TEST(QueryLinkStatus, PassesTheInterfaceAsOneArgumentAndReturnsTheExitStatus) {
  test::set_stub_status("linkprobe", 3);
  LinkStatus status;
  EXPECT_EQ(query_link_status("wifi0; reboot", status), 3);
  const auto calls = test::stub_calls("linkprobe");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"linkprobe", "wifi0; reboot"}));
}

TEST(QueryLinkStatus, LeavesTheRecordAloneWhenTheToolIsMissing) {
  if (!test::spawn_reports_start_failures()) GTEST_SKIP() << test::kSpawnHidesStartFailures;
  ASSERT_EQ(chdir("/"), 0);  // no ./bin/linkprobe here
  LinkStatus status;
  status.frequency = 7;
  EXPECT_EQ(query_link_status("wifi0", status), 0);
  EXPECT_EQ(status.frequency, 7);
  EXPECT_FALSE(status.has_ssid);
}

// The tool reads the link state from the kernel, and a driver that does not
// answer leaves it hanging after it may have printed some of its status.
TEST(QueryLinkStatus, AToolThatHangsIsKilledAtTheTimeLimitAndLeavesTheRecordAlone) {
  const auto probe = std::filesystem::path(test::work_dir()) / "bin/linkprobe";
  const auto replacement = probe.string() + ".new";
  ASSERT_TRUE(test::write_file(replacement,
                               "#!/bin/sh\n"
                               "echo '{\"freq\":5745,\"ssid\":\"camnet\"}'\n"
                               "exec sleep 60\n"));
  std::filesystem::permissions(replacement, std::filesystem::perms::owner_all);
  std::filesystem::rename(replacement, probe);

  LinkStatus status;
  status.frequency = 7;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(query_link_status("wifi0", status, 500ms), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "the tool hangs for 60 s";
  EXPECT_EQ(status.frequency, 7);
  EXPECT_FALSE(status.has_ssid);
  int exit_status = 0;
  EXPECT_EQ(waitpid(-1, &exit_status, WNOHANG), -1) << "the tool is reaped";
}

}  // namespace
}  // namespace qbx
