// livecastd, the box's RTSP server, behind the real chain: camsim's video
// through framepump and the daemon to UDP 3005, and RTSP clients on port
// 8554. It serves several clients at once over TCP and UDP, a client that
// joins mid-stream gets a key frame with its parameter sets within one
// key-frame interval, killed it serves again within 2 s under its unit's
// restart rule, and while rtsp_enabled is off nothing listens on 8554 and it
// stays up.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/notify_socket.h"
#include "tests/support/restart_loop.h"
#include "tests/support/rtsp_client.h"
#include "tests/support/sandbox.h"
#include "tests/system/framepump_fixture.h"
#include "tests/system/livecastd_fixture.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

constexpr int kCameraWidth = 1280;
constexpr int kCameraHeight = 720;
// On top of the key-frame interval: a busy machine, which delays the
// camera's stream as much as the server (seen: 260 ms at a load of 10).
constexpr auto kJoinAllowance = 500ms;
constexpr auto kServingAgainWithin = 2s;

TEST_F(LivecastdChainTest, ThreeClientsAtOnceOverTcpAndUdpDecodePicturesOfTheCamerasSizeFromAKeyFrameOn) {
  Process livecastd({bin_path("livecastd")});
  ASSERT_TRUE(wait_until(answers_describe, kFirstStreamTimeout)) << livecastd.errors() << logs();
  // The stream runs already, so the probes join it between key frames.
  RtspClient watcher(kRtspServer, kRtspPath, kAnswerTimeout);
  ASSERT_TRUE(watcher.play(RtspTransport::Udp));

  const std::vector<std::string> transports{"tcp", "udp", "tcp"};
  std::vector<Process> probes;
  for (const std::string& transport : transports) probes.push_back(start_probe(transport));
  EXPECT_TRUE(wait_until([] { return connections_to_server() >= 4; }, kAnswerTimeout))
      << "the three clients were never connected at once";

  for (std::size_t i = 0; i < probes.size(); ++i) {
    SCOPED_TRACE("client " + std::to_string(i + 1) + " over " + transports[i]);
    ASSERT_EQ(probes[i].wait_exit(kProbeTimeout), 0) << probes[i].errors() << livecastd.errors();
    const std::vector<DecodedPicture> pictures = decoded_pictures(probes[i].output());
    // Four seconds of a 30-picture-a-second stream, less the wait for its
    // first key frame.
    ASSERT_GE(pictures.size(), 60u) << probes[i].output() << probes[i].errors();
    EXPECT_TRUE(pictures.front().key) << "the first picture a client decodes is a key frame";
    for (const DecodedPicture& picture : pictures) {
      EXPECT_EQ(picture.width, kCameraWidth);
      EXPECT_EQ(picture.height, kCameraHeight);
    }
  }
}

TEST_F(LivecastdParameterSetsOnceTest,
       AClientJoiningMidStreamGetsAKeyFrameWithItsParameterSetsWithinOneKeyFrameInterval) {
  Process livecastd({bin_path("livecastd")});
  ASSERT_TRUE(wait_until(answers_describe, kFirstStreamTimeout)) << livecastd.errors() << logs();
  RtspClient watcher(kRtspServer, kRtspPath, kAnswerTimeout);
  ASSERT_TRUE(watcher.play(RtspTransport::Tcp));
  const std::vector<KeyPicture> keys = follow_pictures(watcher, 80);
  ASSERT_GE(keys.size(), 3u) << livecastd.errors();
  const int key_interval_pictures = keys[2].number - keys[1].number;
  const auto key_interval = std::chrono::duration_cast<milliseconds>(keys[2].whole - keys[1].whole);
  std::cout << "key-frame interval of the stream: " << key_interval_pictures << " pictures, "
            << key_interval.count() << " ms\n";

  // Joins at several places of the interval: just after a key frame (the
  // longest wait) and further on, over UDP and TCP in turn. A joiner that
  // gets fewer pictures before its first key frame than the interval holds
  // got the first key frame that came after it joined. The time it waited
  // follows the machine too, since the camera's stream comes through it.
  const std::vector<int> join_places{0, 4, 8, 12, 0, 7};
  for (std::size_t join = 0; join < join_places.size(); ++join) {
    const int pictures_after_key = join_places[join];
    const bool over_udp = join % 2 == 0;
    SCOPED_TRACE(std::to_string(pictures_after_key) + " pictures after a key frame, over " +
                 (over_udp ? "UDP" : "TCP"));
    while (watcher.next_packet(0ms)) {
    }
    bool key_whole = false;
    for (int picture = 0; picture <= key_interval_pictures && !key_whole; ++picture)
      key_whole = !follow_pictures(watcher, 1).empty();
    ASSERT_TRUE(key_whole) << livecastd.errors();
    follow_pictures(watcher, pictures_after_key);

    RtspClient joiner(kRtspServer, kRtspPath, kAnswerTimeout);
    ASSERT_TRUE(joiner.play(over_udp ? RtspTransport::Udp : RtspTransport::Tcp));
    const std::optional<FirstKeyPicture> first = first_key_picture(joiner);
    ASSERT_TRUE(first) << livecastd.errors();
    const auto waited = std::chrono::duration_cast<milliseconds>(first->whole - joiner.play_sent_at());
    std::cout << "joined " << pictures_after_key
              << " pictures after a key frame: first key picture whole after " << waited.count() << " ms, "
              << first->pictures_before << " pictures before it\n";
    EXPECT_TRUE(first->with_parameter_sets) << "the key frame carries its SPS and PPS";
    EXPECT_LT(first->pictures_before, key_interval_pictures);
    EXPECT_LE(waited, key_interval + kJoinAllowance);
  }
}

// The shared pipeline ends with its last client and starts again for the
// next: one that comes while it is still being torn down must be served.
TEST_F(LivecastdChainTest, AClientThatComesAsTheLastOneLeavesIsServed) {
  Process livecastd({bin_path("livecastd")});
  ASSERT_TRUE(wait_until(answers_describe, kFirstStreamTimeout)) << livecastd.errors() << logs();
  // Each client leaves as soon as it has its answer; the next connects at once.
  for (int client = 1; client <= 12; ++client) {
    RtspClient one(kRtspServer, kRtspPath, kAnswerTimeout);
    const std::optional<RtspAnswer> answer = one.describe();
    ASSERT_TRUE(answer) << "client " << client << livecastd.errors();
    EXPECT_EQ(answer->status, 200) << "client " << client;
  }
}

TEST_F(LivecastdChainTest, TurnedOffWhileAClientPlaysItLetsTheClientAndTheVideoPortGo) {
  Process livecastd({bin_path("livecastd")});
  ASSERT_TRUE(wait_until(answers_describe, kFirstStreamTimeout)) << livecastd.errors() << logs();
  RtspClient client(kRtspServer, kRtspPath, kAnswerTimeout);
  ASSERT_TRUE(client.play(RtspTransport::Tcp));
  ASSERT_TRUE(client.next_packet(kPictureTimeout));
  ASSERT_TRUE(udp_port_bound(kRtspVideoPort));

  TestViewer viewer;
  ASSERT_TRUE(register_with_daemon(viewer)) << daemon_->errors();
  send_rtsp_setting(viewer, false);
  EXPECT_TRUE(wait_until(
      [&] {
        while (client.next_packet(0ms)) {
        }
        return client.ended();
      },
      kSettingTimeout))
      << livecastd.errors();
  EXPECT_TRUE(refuses_connections());
  EXPECT_TRUE(wait_until([] { return !udp_port_bound(kRtspVideoPort); }, kAnswerTimeout));
  EXPECT_TRUE(livecastd.running());
}

struct KillCase {
  const char* name;
  int signal;
};

void PrintTo(const KillCase& row, std::ostream* out) {
  *out << row.name;
}

class LivecastdKilledTest : public LivecastdChainTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(LivecastdKilledTest, ServesAgainWithinTwoSecondsUnderItsUnitsRestartRule) {
  const milliseconds restart_delay = unit_restart_delay();
  ASSERT_GE(restart_delay, 0ms) << "no RestartSec in the unit";
  RestartLoop livecastd({bin_path("livecastd")}, restart_delay);
  ASSERT_TRUE(wait_until(answers_describe, kFirstStreamTimeout)) << livecastd.errors() << logs();

  for (int kill_number = 1; kill_number <= 3; ++kill_number) {
    const pid_t killed = livecastd.pid();
    ASSERT_GT(killed, 0);
    const auto at = RtspClock::now();
    ASSERT_EQ(kill(killed, GetParam().signal), 0);
    ASSERT_TRUE(wait_until(
        [&] {
          const pid_t now_running = livecastd.pid();
          return now_running != 0 && now_running != killed && answers_describe();
        },
        kPictureTimeout))
        << livecastd.errors();
    const auto took = std::chrono::duration_cast<milliseconds>(RtspClock::now() - at);
    std::cout << "kill " << kill_number << ": serving again after " << took.count() << " ms\n";
    EXPECT_LE(took, kServingAgainWithin);
  }
}

INSTANTIATE_TEST_SUITE_P(, LivecastdKilledTest,
                         ::testing::Values(KillCase{"ByTheDaemonsKillall", SIGTERM},
                                           KillCase{"Hard", SIGKILL}),
                         case_name<KillCase>);

TEST_F(LivecastdSettingTest, WhileRtspIsOffNothingListensAndItStaysUpIdleUntilItIsOnAgain) {
  ASSERT_NO_FATAL_FAILURE(start_daemon("rtsp_enabled=0\n"));
  Process livecastd({bin_path("livecastd")});
  // By then it has read the record several times: a program that had not
  // started yet would refuse connections too.
  ASSERT_TRUE(wait_two_passes());
  ASSERT_TRUE(livecastd.running()) << livecastd.errors();
  EXPECT_TRUE(refuses_connections());

  const milliseconds cpu_before = cpu_time(livecastd.pid());
  ASSERT_TRUE(wait_two_passes());
  ASSERT_TRUE(livecastd.running()) << livecastd.errors();
  EXPECT_TRUE(refuses_connections());
  EXPECT_LT(cpu_time(livecastd.pid()) - cpu_before, 100ms) << "idle for 6 s, it should hardly use the CPU";

  // The daemon's kill after the change only reaches a stand-in here: the
  // same run takes the change up, as a fresh one does when the record
  // still held the old value at its start.
  set_rtsp(true);
  ASSERT_TRUE(wait_until(answers_options, kSettingTimeout)) << livecastd.errors();
  RtspClient client(kRtspServer, kRtspPath, kAnswerTimeout);
  ASSERT_TRUE(client.options());
  set_rtsp(false);
  ASSERT_TRUE(wait_until(refuses_connections, kSettingTimeout)) << livecastd.errors();
  EXPECT_FALSE(client.options());
  EXPECT_TRUE(client.ended()) << "a client of the server that stopped is let go";
  EXPECT_TRUE(livecastd.running());
}

TEST_F(LivecastdSettingTest, WhileThePortIsTakenItTriesAgainAndServesOnceItIsFree) {
  ASSERT_NO_FATAL_FAILURE(start_daemon("rtsp_enabled=1\n"));
  UniqueFd taken = take_server_port();
  ASSERT_TRUE(taken);
  NotifySocket systemd(sandbox_dir() + "/notify");
  systemd.point_environment_here();
  Process livecastd({bin_path("livecastd")});
  const std::optional<std::string> ready = systemd.next(kSettingTimeout);
  ASSERT_TRUE(ready) << livecastd.errors();
  EXPECT_EQ(*ready, "READY=1");
  EXPECT_TRUE(livecastd.running());

  taken.reset();
  EXPECT_TRUE(wait_until(answers_options, kSettingTimeout)) << livecastd.errors();
}

TEST_F(LivecastdSettingTest, ClientsBeyondTheLimitAreTurnedAwayUntilOneLeaves) {
  ASSERT_NO_FATAL_FAILURE(start_daemon("rtsp_enabled=1\n"));
  Process livecastd({bin_path("livecastd")});
  ASSERT_TRUE(wait_until(answers_options, kSettingTimeout)) << livecastd.errors();

  std::vector<std::unique_ptr<RtspClient>> clients;
  for (int i = 0; i < kMaxRtspClients; ++i) {
    clients.push_back(std::make_unique<RtspClient>(kRtspServer, kRtspPath, kAnswerTimeout));
    const std::optional<RtspAnswer> answer = clients.back()->options();
    ASSERT_TRUE(answer && answer->status == 200) << "client " << i + 1;
  }
  RtspClient one_too_many(kRtspServer, kRtspPath, kAnswerTimeout);
  EXPECT_FALSE(one_too_many.options());
  EXPECT_TRUE(one_too_many.ended()) << "the server closes a connection beyond the limit";

  clients.pop_back();
  EXPECT_TRUE(wait_until(answers_options, kAnswerTimeout)) << livecastd.errors();
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string output;
  std::string errors;
};

void PrintTo(const CommandLineCase& row, std::ostream* out) {
  *out << row.name;
}

class LivecastdCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(LivecastdCommandLineTest, AnswersWithoutRunning) {
  const CommandLineCase& row = GetParam();
  std::vector<std::string> argv{bin_path("livecastd")};
  argv.insert(argv.end(), row.arguments.begin(), row.arguments.end());
  Process livecastd(argv);
  ASSERT_EQ(livecastd.wait_exit(kAnswerTimeout), row.status) << livecastd.errors();
  EXPECT_TRUE(livecastd.output().starts_with(row.output)) << livecastd.output();
  EXPECT_TRUE(livecastd.errors().starts_with(row.errors)) << livecastd.errors();
  if (row.output.empty()) {
    EXPECT_EQ(livecastd.output(), "");
  }
  if (row.errors.empty()) {
    EXPECT_EQ(livecastd.errors(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    , LivecastdCommandLineTest,
    ::testing::Values(
        CommandLineCase{"Help", {"--help"}, 0, "usage: livecastd\n", ""},
        CommandLineCase{"ShortHelp", {"-h"}, 0, "usage: livecastd\n", ""},
        CommandLineCase{"UnknownOption",
                        {"--port", "9554"},
                        2,
                        "",
                        "livecastd: unknown option '--port'\nusage: livecastd\n"},
        CommandLineCase{"StrayWord", {"live"}, 2, "", "livecastd: unexpected argument 'live'\n"},
        CommandLineCase{"HelpAndMore", {"--help", "x"}, 2, "", "livecastd: unexpected argument 'x'\n"}),
    case_name<CommandLineCase>);

}  // namespace
}  // namespace qbx::test
