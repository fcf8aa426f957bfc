// Slow commands beside quick ones from the same address, in the real daemon:
// Wi-Fi scans whose iwlist hangs and HDMI mode changes whose tvservice hangs
// must not hold up a "configrequest" from that address, whether it comes
// straight from a local viewer or from a remote one through the relay server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "tests/support/notify_socket.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Endpoint;
using test::Process;
using test::ReceivedFrame;
using test::TestViewer;

// The relay client logs in on the daemon's first status pass.
constexpr auto kStartTimeout = 15s;
// A quick command is answered within milliseconds; behind a hung tool it
// would wait for the tool's time limit, 10 s or more.
constexpr auto kQuickAnswer = 1s;
constexpr auto kAnswerTimeout = 5s;
const Endpoint kBox{"127.0.0.1", 4242};
// An address of its own, so that the daemon tells the relay server's
// commands from the local viewers'.
const Endpoint kRelay{"127.0.0.7", 4243};
const std::string kScan = R"({"cmd":"wlan","param":"scan","value":"1"})";
const std::string kHdmiMode = R"({"cmd":"updateparam","name":"hdmimode","value":"1280x720@60p CEA"})";
const std::string kConfigRequest = R"({"cmd":"configrequest"})";
const std::string kDropped = "json command from 127.0.0.1 dropped, command queue full\n";

// Registers again until the box answers: it may not listen yet, or not yet
// be logged in to the relay server.
bool register_with_box(const TestViewer& viewer) {
  return test::wait_until(
      [&] {
        viewer.register_viewer();
        return viewer.wait_for_reply(250ms);
      },
      kStartTimeout);
}

// The next configuration report; a scan's answer is a JSON message too.
std::optional<ReceivedFrame> next_config_report(const TestViewer& viewer, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    auto message = viewer.next_message('{', left);
    if (!message || message->payload.find("wlanscan") == std::string::npos) return message;
  }
}

// How long the box takes to answer a configuration request from `viewer`;
// nothing when it does not answer within kAnswerTimeout.
std::optional<std::chrono::milliseconds> config_answer_time(const TestViewer& viewer) {
  const auto sent = Clock::now();
  viewer.send(test::viewer_frame(kConfigRequest));
  if (!next_config_report(viewer, kAnswerTimeout)) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
}

long count_of(const std::string& text, std::string_view part) {
  long count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

struct ScanCase {
  const char* name;
  bool through_relay;
  int scans;
};

// A daemon of its own for each case; a failing case ends only itself.
void check_quick_answer_behind_scans(const ScanCase& c) {
  test::reset_stub("iwlist");
  test::set_stub_hangs("iwlist");
  test::write_file(test::work_dir() + "/quillerbandix.conf",
                   c.through_relay ? "server_enabled=1\nserver_host=\"127.0.0.7\"\nserver_port=4243\n" : "");
  std::optional<Process> relay;
  if (c.through_relay) {
    relay.emplace(std::vector<std::string>{test::bin_path("relaysim"), "--listen", "127.0.0.7:4243"});
    ASSERT_TRUE(relay->wait_for_output("listening on", kStartTimeout)) << relay->errors();
  }
  // Ready once every service runs, each with its threads.
  const test::NotifySocket systemd(test::sandbox_dir() + "/notify.sock");
  systemd.point_environment_here();
  Process daemon({test::bin_path("quillerbandix")});
  ASSERT_EQ(systemd.next(kStartTimeout), "READY=1") << daemon.errors();
  const long threads_before = test::proc_status_value(daemon.pid(), "Threads:");
  const Endpoint& door = c.through_relay ? kRelay : kBox;
  TestViewer scanning(door);
  TestViewer asking(door);
  ASSERT_TRUE(register_with_box(scanning)) << daemon.errors();
  // Remote viewers share the relay server's one slot, which answers once.
  if (c.through_relay) {
    asking.register_viewer();
  } else {
    ASSERT_TRUE(register_with_box(asking)) << daemon.errors();
  }

  for (int i = 0; i < c.scans; ++i) scanning.send(test::viewer_frame(kScan));
  ASSERT_TRUE(test::wait_until([] { return !test::hung_stub_pids("iwlist").empty(); }, kAnswerTimeout))
      << daemon.errors();
  const auto answered_in = config_answer_time(asking);
  ASSERT_TRUE(answered_in) << "no report within " << kAnswerTimeout.count() << " s\n" << daemon.errors();
  EXPECT_LT(answered_in->count(), std::chrono::milliseconds(kQuickAnswer).count()) << "ms to answer";
  EXPECT_LE(test::proc_status_value(daemon.pid(), "Threads:"), threads_before)
      << "the daemon's threads are its fixed ones";
}

TEST(CommandLanesSystemTest, AQuickCommandIsAnsweredAtOnceWhileScansFromItsAddressHang) {
  const ScanCase cases[] = {
      {"another local viewer's scan", false, 1},
      {"another remote viewer's scan", true, 1},
      {"a dozen scans of another local viewer", false, 12},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    check_quick_answer_behind_scans(c);
  }
}

TEST(CommandLanesSystemTest,
     AllOfABurstOfHdmiModeChangesWaitUpToTheirBoundAndBeyondItTheDropsAreLoggedAFewASecond) {
  test::set_stub_hangs("tvservice");
  test::write_file(test::work_dir() + "/quillerbandix.conf", "");
  Process daemon({test::bin_path("quillerbandix")});
  TestViewer viewer(kBox);
  ASSERT_TRUE(register_with_box(viewer)) << daemon.errors();

  // The box takes a viewer's datagrams in the order they come, so once the
  // report is there, every command before it has found room or been dropped.
  constexpr int kBound = 32;
  for (int i = 0; i < kBound; ++i) viewer.send(test::viewer_frame(kHdmiMode));
  ASSERT_TRUE(config_answer_time(viewer)) << "a quick command beside them\n" << daemon.errors();
  EXPECT_EQ(count_of(daemon.errors(), kDropped), 0) << daemon.errors();

  // One runs now, held by tvservice: the next finds the last place, and the
  // rest find none.
  ASSERT_TRUE(test::wait_until([] { return !test::hung_stub_pids("tvservice").empty(); }, kAnswerTimeout));
  constexpr int kBeyond = 20;
  for (int i = 0; i < kBeyond; ++i) viewer.send(test::viewer_frame(kHdmiMode));
  ASSERT_TRUE(config_answer_time(viewer)) << daemon.errors();
  const long dropped_lines = count_of(daemon.errors(), kDropped);
  EXPECT_GE(dropped_lines, 1) << daemon.errors();
  // The drops may straddle two of the limiter's seconds.
  EXPECT_LE(dropped_lines, 2 * LogLimiter::kLinesPerSecond) << daemon.errors();
}

}  // namespace
}  // namespace qbx
