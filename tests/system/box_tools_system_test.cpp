// The box's own tools as built: bin/linkprobe and the scripts, run the way the
// daemon runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "daemon/media/wifi_utils.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Process;
using test::StubCall;

constexpr auto kWait = 10s;
constexpr const char* kPwned = "/run/pwned";
// Short enough for an interface name; the probe runs in the work dir.
constexpr const char* kHarmfulName = "wl0;touch pw";
constexpr const char* kHarmed = "pw";

std::string built_script(const std::string& name) {
  return (fs::path(test::bin_path("linkprobe")).parent_path().parent_path() / "scripts" / name).string();
}

// A recording stand-in for a tool the sandbox does not stub.
void add_stand_in(const std::string& tool) {
  const fs::path stand_in = fs::path(test::sandbox_dir()) / "stubs" / tool;
  fs::copy_file(test::source_path("tests/sandbox/stand-in"), stand_in);
  fs::permissions(stand_in, fs::perms::owner_all);
}

std::vector<std::string> with_args(std::vector<std::string> argv, const std::vector<std::string>& args) {
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Runs the built script with PATH as given (nothing: the sandbox's).
Process run_script(const std::string& name, const std::vector<std::string>& args,
                   const char* path = nullptr) {
  std::vector<std::string> argv = {built_script(name)};
  if (path != nullptr) argv = {"env", std::string("PATH=") + path, built_script(name)};
  return Process(with_args(argv, args));
}

long line_count(const std::string& text) {
  return std::count(text.begin(), text.end(), '\n');
}

struct ScriptCall {
  const char* script;
  std::vector<std::string> args;
};

std::string name_of(const ScriptCall& call) {
  std::string name = call.script;
  for (const std::string& arg : call.args) name += " " + arg;
  return name;
}

TEST(BoxScripts, WithoutTheirToolSayInOneLineWhatTheyWouldDo) {
  const ScriptCall calls[] = {
      {"out-select", {"1"}},       {"out-select", {"0"}},       {"out-timing", {}},
      {"out-timing", {"1", "16"}}, {"out-timing", {"2", "82"}}, {"sound-route", {"restart"}},
      {"sound-route", {"1"}},      {"sound-route", {"0"}},      {"sound-level", {"80"}},
      {"sound-agc", {"1"}},        {"sound-agc", {"0"}},
  };
  for (const ScriptCall& call : calls) {
    Process script = run_script(call.script, call.args, "/nonexistent");
    EXPECT_EQ(script.wait_exit(kWait), 0) << name_of(call);
    EXPECT_EQ(script.output(), "") << name_of(call);
    EXPECT_EQ(line_count(script.errors()), 1) << name_of(call) << ": " << script.errors();
  }
}

TEST(BoxScripts, HandTheirToolItsArgumentsWhole) {
  add_stand_in("amixer");
  struct Case {
    ScriptCall call;
    StubCall expected;
  };
  const Case cases[] = {
      {{"out-select", {"1"}}, {"tvservice", "-p"}},
      {{"out-select", {"0"}}, {"tvservice", "-o"}},
      {{"sound-route", {"1"}}, {"amixer", "-q", "-c", "1", "sset", "Mic", "cap"}},
      {{"sound-route", {"0"}}, {"amixer", "-q", "-c", "1", "sset", "Mic", "nocap"}},
      {{"sound-route", {"restart"}}, {"killall", "-q", "audiocap"}},
      {{"sound-level", {"80"}}, {"amixer", "-q", "-c", "1", "sset", "Mic", "80%"}},
      {{"sound-level", {"250"}}, {"amixer", "-q", "-c", "1", "sset", "Mic", "100%"}},
      {{"sound-level", {"123456789012345678901234567890"}},
       {"amixer", "-q", "-c", "1", "sset", "Mic", "100%"}},
      {{"sound-level", {"-7"}}, {"amixer", "-q", "-c", "1", "sset", "Mic", "0%"}},
      {{"sound-agc", {"1"}}, {"amixer", "-q", "-c", "1", "sset", "Auto Gain Control", "on"}},
      {{"sound-agc", {"0"}}, {"amixer", "-q", "-c", "1", "sset", "Auto Gain Control", "off"}},
  };
  for (const Case& c : cases) {
    const std::string& tool = c.expected[0];
    test::reset_stub(tool);
    Process script = run_script(c.call.script, c.call.args);
    EXPECT_EQ(script.wait_exit(kWait), 0) << name_of(c.call);
    EXPECT_EQ(test::stub_calls(tool), std::vector<StubCall>{c.expected}) << name_of(c.call);
  }
}

TEST(BoxScripts, RefuseArgumentsTheyDoNotKnowWithoutRunningAnything) {
  add_stand_in("amixer");
  const ScriptCall calls[] = {
      {"out-select", {"1; touch /run/pwned"}},
      {"out-select", {"$(touch /run/pwned)"}},
      {"out-timing", {"1", "16; touch /run/pwned"}},
      {"out-timing", {"`touch /run/pwned`", "16"}},
      {"sound-route", {"restart; touch /run/pwned"}},
      {"sound-level", {"80; touch /run/pwned"}},
      {"sound-level", {"$((1))"}},
      {"sound-level", {"-"}},
      {"sound-agc", {"1 && touch /run/pwned"}},
  };
  for (const ScriptCall& call : calls) {
    Process script = run_script(call.script, call.args);
    EXPECT_EQ(script.wait_exit(kWait), 2) << name_of(call);
    EXPECT_EQ(line_count(script.errors()), 1) << name_of(call) << ": " << script.errors();
    EXPECT_FALSE(fs::exists(kPwned)) << name_of(call);
  }
  EXPECT_TRUE(test::stub_calls("tvservice").empty());
  EXPECT_TRUE(test::stub_calls("amixer").empty());
}

TEST(LinkProbe, PrintsNothingForAnInterfaceWithoutALink) {
  const char* interfaces[] = {"",
                              "lo",
                              "wlan0",
                              "wlan0; touch /run/pwned",
                              "$(touch /run/pwned)",
                              "../../etc",
                              "a-name-much-longer-than-an-interface-name"};
  for (const char* interface : interfaces) {
    Process probe({test::bin_path("linkprobe"), interface});
    EXPECT_EQ(probe.wait_exit(kWait), 0) << interface;
    EXPECT_EQ(probe.output(), "") << interface;
    EXPECT_FALSE(fs::exists(kPwned) || fs::exists(kHarmed)) << interface;
  }
}

// The probe's output read by the daemon's own reader: every line has to fit
// the reader's 98 characters, and the SSID arrives as iw saw it.
TEST(LinkProbe, ReportsTheLinkThatIwShowsInLinesTheDaemonReads) {
  add_stand_in("iw");
  const fs::path probe = fs::path(test::work_dir()) / "bin/linkprobe";
  fs::copy_file(test::bin_path("linkprobe"), probe, fs::copy_options::overwrite_existing);

  struct Case {
    const char* name;
    const char* ssid_line;
    const char* expected_ssid;
  };
  const Case cases[] = {
      {"a plain name", "SSID: camnet", "camnet"},
      {"quotes and backslashes", "SSID: a\"b\\x5cc", "a\"b\\c"},
      {"escaped spaces at the ends", "SSID: \\x20cam net\\x20", " cam net "},
      {"bytes beyond ASCII", "SSID: Caf\\xc3\\xa9", "Caf\xc3\xa9"},
      {"a longest name of quotes", "SSID: \"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"",
       "\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\""},
      {"a longest name escaped", "SSID: \\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\x09ab\\x0b\\x0c\\x0d\\x0e",
       "ab"},
  };
  for (const Case& c : cases) {
    test::set_stub_output("iw", std::string("Connected to 00:11:22:33:44:55 (on wlan0)\n\t") + c.ssid_line +
                                    "\n\tfreq: 5745.0\n\tRX: 1800 bytes (12 packets)\n\tsignal: -60 dBm\n"
                                    "\ttx bitrate: 65.0 MBit/s\n");
    test::clear_stub_calls("iw");
    LinkStatus status;
    EXPECT_EQ(query_link_status(kHarmfulName, status), 0) << c.name;
    EXPECT_EQ(status.frequency, 5745) << c.name;
    EXPECT_EQ(status.signal, -60) << c.name;
    EXPECT_EQ(status.quality, 50) << c.name;
    EXPECT_EQ(status.quality_max, 70) << c.name;
    EXPECT_TRUE(status.has_ssid) << c.name;
    EXPECT_EQ(std::string(text_of(status.ssid)), c.expected_ssid) << c.name;
    EXPECT_EQ(test::stub_calls("iw"), (std::vector<StubCall>{{"iw", "dev", kHarmfulName, "link"}})) << c.name;
  }
  EXPECT_FALSE(fs::exists(kHarmed));

  test::set_stub_output("iw", "Not connected.\n");
  LinkStatus status;
  EXPECT_EQ(query_link_status("wlan0", status), 0);
  EXPECT_EQ(status.frequency, 0);
  EXPECT_FALSE(status.has_ssid);
}

}  // namespace
}  // namespace qbx
