#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "daemon/media/wifi_utils.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::set_stub_output;

std::string essid_line(const std::string& name) {
  return "                    ESSID:\"" + name + "\"\n";
}

TEST(WifiScan, JoinsTheNetworkNamesWithCommas) {
  struct Case {
    const char* name;
    std::string output;
    const char* expected;
  };
  const Case cases[] = {
      {"an empty name is kept", essid_line("alpha") + essid_line("") + essid_line("beta"), "alpha,,beta"},
      {"no ESSID line", "wlan0     No scan results\n", ""},
      {"no output", "", ""},
      {"a list that begins with an empty name", essid_line("") + essid_line("beta"), ",beta"},
      {"duplicates and names with spaces and commas stay",
       essid_line("osmo 4") + essid_line("a,b") + essid_line("osmo 4"), "osmo 4,a,b,osmo 4"},
      {"a tag with too little after it gives an empty name", "ESSID:\nESSID:\"\n" + essid_line("x"), ",,x"},
      {"the lines around the names are skipped",
       "wlan0     Scan completed :\n"
       "          Cell 01 - Address: 00:11:22:33:44:55\n"
       "                    Channel:149\n"
       "                    Frequency:5.745 GHz (Channel 149)\n"
       "                    Quality=50/70  Signal level=-60 dBm  \n"
       "                    Encryption key:on\n"
       "                    ESSID:\"camnet\"\n"
       "          Cell 02 - Address: 66:77:88:99:AA:BB\n"
       "                    ESSID:\"home\"\n"
       "                    Mode:Master\n",
       "camnet,home"},
  };
  for (const Case& c : cases) {
    set_stub_output("iwlist", c.output);
    ScanResult result;
    EXPECT_EQ(wifi_scan("wlan0", result), 0) << c.name;
    EXPECT_EQ(result.text(), c.expected) << c.name;
    EXPECT_EQ(std::string(result.c_str()), c.expected) << c.name;
  }
}

TEST(WifiScan, PassesTheInterfaceAsOneArgumentAndReturnsTheExitStatus) {
  test::set_stub_status("iwlist", 2);
  ScanResult result;
  EXPECT_EQ(wifi_scan("wlan0; touch /run/pwned", result), 2);
  EXPECT_EQ(test::stub_calls("iwlist"),
            (std::vector<test::StubCall>{{"iwlist", "wlan0; touch /run/pwned", "scan"}}));
  EXPECT_FALSE(std::filesystem::exists("/run/pwned"));
}

// More names than the caller's buffer holds: the list ends at the last whole
// name, and no shorter name after it slips in.
TEST(WifiScan, StopsAtTheLastWholeNameThatFits) {
  const std::string name(99, 'n');
  const int names_that_fit = 599;  // 99 + 598 * 100 of the 59999 characters
  std::string output;
  std::string expected;
  for (int i = 0; i < names_that_fit; ++i) {
    output += essid_line(name);
    expected += (i == 0 ? "" : ",") + name;
  }
  output += essid_line(std::string(200, 'L')) + essid_line("z");
  for (int i = 0; i < 100; ++i) output += essid_line(name);
  set_stub_output("iwlist", output);

  ScanResult result;
  EXPECT_EQ(wifi_scan("wlan0", result, 10s), 0);
  EXPECT_EQ(result.text().size(), expected.size());
  EXPECT_EQ(result.text(), expected);
  EXPECT_LT(result.text().size(), ScanResult::kSize);
}

TEST(ScanResult, FillsItsBufferToTheLastCharacter) {
  ScanResult result;
  EXPECT_TRUE(result.add_name(std::string(ScanResult::kSize - 3, 'a')));
  EXPECT_FALSE(result.add_name("bc")) << "with its comma it needs one character more than is left";
  EXPECT_FALSE(result.add_name("")) << "the list is closed";
  ScanResult full;
  EXPECT_TRUE(full.add_name(std::string(ScanResult::kSize - 3, 'a')));
  EXPECT_TRUE(full.add_name("b"));
  EXPECT_EQ(full.text().size(), ScanResult::kSize - 1);
  EXPECT_EQ(full.c_str()[ScanResult::kSize - 1], '\0');
}

// A driver that never finishes its scan: the names already listed are real
// networks and stay; iwlist is killed and reaped.
TEST(WifiScan, AScanThatHangsIsKilledAtTheTimeLimitAndKeepsTheNamesListed) {
  set_stub_output("iwlist", essid_line("alpha") + essid_line("beta"));
  test::set_stub_hangs("iwlist");
  ScanResult result;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wifi_scan("wlan0", result, 500ms), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "iwlist hangs for 600 s";
  EXPECT_EQ(result.text(), "alpha,beta");
  const std::vector<int> hung = test::hung_stub_pids("iwlist");
  ASSERT_EQ(hung.size(), 1u);
  EXPECT_EQ(kill(hung[0], 0), -1);
  EXPECT_EQ(errno, ESRCH) << "iwlist is killed and reaped";
}

TEST(WifiScan, LeavesTheResultAloneWhenIwlistIsMissing) {
  if (!test::spawn_reports_start_failures()) GTEST_SKIP() << test::kSpawnHidesStartFailures;
  ASSERT_EQ(setenv("PATH", "/nonexistent", 1), 0);
  ScanResult result;
  result.add_name("kept");
  EXPECT_EQ(wifi_scan("wlan0", result), 0);
  EXPECT_EQ(result.text(), "kept");
}

}  // namespace
}  // namespace qbx
