// The box's programs killed and started again while the camera streams, as
// the box's start-up scripts start them again: packetpump and framepump a
// hundred times each (SIGKILL and SIGTERM in turn), and the camera itself
// going away and coming back. One daemon and three viewers live through all
// of it. After every restart the link comes back to every viewer: camera
// telemetry and a viewer's command through the new packetpump, whose new
// port the daemon has to follow, or a fresh video stream through the new
// framepump; and no viewer is dropped on the way. The time from the kill to
// the link's return is printed for every restart, with its median, 90th
// percentile and maximum.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"
#include "tests/system/fault_fixture.h"
#include "tests/system/framepump_fixture.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;

constexpr int kViewers = 3;
constexpr int kPumpRestarts = 100;
constexpr int kCameraRestarts = 10;
// Restart=always of a systemd unit waits RestartSec, 100 ms by default.
constexpr auto kRestartDelay = 100ms;
// Only a failing run waits these out.
constexpr auto kDaemonStartTimeout = 10s;
constexpr auto kFirstStreamTimeout = 90s;  // the first camsim of a machine makes its clip first
constexpr auto kExitTimeout = 10s;
constexpr auto kRecoveryTimeout = 30s;
// Both links down: 3 s of camera silence and a status pass or two more.
constexpr auto kLinkReportTimeout = 15s;
// A viewer taps again when a command shows no effect.
constexpr auto kCommandRepeat = 250ms;

// How packetpump and framepump may end by themselves. packetpump keeps the
// default action of SIGPIPE: a keep-alive byte into the connection of a
// camera that has gone may end it so.
const std::vector<int> kPacketpumpExits{1, 5, 10, 128 + SIGPIPE};
const std::vector<int> kFramepumpExits{1, 2, 10};

int signal_of_turn(int turn) {
  return turn % 2 == 0 ? SIGKILL : SIGTERM;
}

const char* signal_name(int signal_number) {
  return signal_number == SIGKILL ? "SIGKILL" : "SIGTERM";
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QBX_REQUIRE_TOOL("ffmpeg");
    ASSERT_TRUE(rig_.ready());
    camsim_.emplace(start_camsim(rig_));
    daemon_.emplace(std::vector<std::string>{bin_path("quillerbandix")});
    // The scripts start the pumps beside the daemon; here they wait until it
    // answers, so that no run ends on a daemon not yet there.
    ASSERT_TRUE(wait_for([&] { return every_viewer([](const WatchedViewer& v) { return v.registered(); }); },
                         kDaemonStartTimeout))
        << state();
    pumps_on_ = true;
    ASSERT_TRUE(wait_for(
        [&] {
          return every_viewer([](const WatchedViewer& v) {
            return v.telemetry_at() != Moment{} && v.video_at() != Moment{};
          });
        },
        kFirstStreamTimeout))
        << state();
    for (WatchedViewer& viewer : viewers_) viewer.forget_viewer_counts();
  }

  void TearDown() override {
    if (!HasFailure()) {
      EXPECT_TRUE(nothing_lost()) << state();
    }
  }

  // One turn of everything that runs beside the test: the viewers read and
  // register again, the box's scripts start again what has gone.
  void service() {
    const Moment now = Clock::now();
    for (WatchedViewer& viewer : viewers_) viewer.service(now);
    if (!pumps_on_) return;
    for (Supervised* pump : {&packetpump_, &framepump_}) pump->service(now);
  }

  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return wait_serving([this] { service(); }, done, timeout);
  }

  bool every_viewer(const std::function<bool(const WatchedViewer&)>& holds) const {
    for (const WatchedViewer& viewer : viewers_) {
      if (!holds(viewer)) return false;
    }
    return true;
  }

  // The killed run gone: true if it ended by the signal.
  ::testing::AssertionResult ends_by(Supervised& pump, int run, int signal_number) {
    if (!wait_for([&] { return pump.exit_of(run) != nullptr; }, kExitTimeout))
      return ::testing::AssertionFailure() << pump.name() << " outlived " << signal_name(signal_number);
    const Supervised::Exit& exit = *pump.exit_of(run);
    if (exit.code != 128 + signal_number)
      return ::testing::AssertionFailure() << pump.name() << " run " << run << " ended with " << exit.code
                                           << " after " << signal_name(signal_number) << ": " << exit.output;
    return ::testing::AssertionSuccess();
  }

  // The camera's work mode switched by a command of one viewer, and seen by
  // every viewer in the camera's status reports: the command went from the
  // daemon through the current packetpump to the camera, and its effect
  // came back the same way. The time from the first command to that.
  std::optional<std::chrono::milliseconds> switch_camera_mode() {
    const Moment asked = Clock::now();
    const WatchedViewer& first = viewers_[0];
    if (!wait_for([&] { return first.mode_at(0) > asked || first.mode_at(1) > asked; }, kRecoveryTimeout))
      return std::nullopt;
    const int mode = 1 - *first.mode();
    const std::string command = viewer_frame(std::string(R"({"cmd":"camera","param":"mode","value1":")") +
                                             (mode == 1 ? "video" : "photo") + "\"}");
    const Moment sent = Clock::now();
    Moment tapped{};
    const bool seen = wait_for(
        [&] {
          if (every_viewer([&](const WatchedViewer& v) { return v.mode_at(mode) > sent; })) return true;
          if (Clock::now() - tapped >= kCommandRepeat) {
            viewers_[0].send(command);
            tapped = Clock::now();
          }
          return false;
        },
        kRecoveryTimeout);
    if (!seen) return std::nullopt;
    return since(sent);
  }

  // Every viewer still registered as it was at the start, and told so.
  ::testing::AssertionResult nothing_lost() {
    if (daemon_ && !daemon_->running())
      return ::testing::AssertionFailure()
             << "the daemon has ended: " << daemon_->wait_exit(0ms).value_or(-1);
    for (const WatchedViewer& viewer : viewers_) {
      if (viewer.registrations_taken() != 1)
        return ::testing::AssertionFailure() << "the box dropped a viewer and took it in again";
      for (const auto& [count, times] : viewer.viewer_counts()) {
        if (count != kViewers)
          return ::testing::AssertionFailure()
                 << "the box counted " << count << " viewers " << times << " times";
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::string state() const {
    const Moment now = Clock::now();
    std::ostringstream text;
    for (const WatchedViewer& viewer : viewers_) text << viewer.describe(now) << "\n";
    for (const Supervised* pump : {&packetpump_, &framepump_}) {
      text << pump->name() << ": " << pump->runs() << " runs";
      if (!pump->exits().empty()) {
        const Supervised::Exit& last = pump->exits().back();
        text << ", run " << last.run << " ended " << since(last.at, now).count() << " ms ago with "
             << last.code << ": " << last.output;
      }
      text << "\n";
    }
    if (camsim_) text << "camsim: " << tail(camsim_->output() + camsim_->errors()) << "\n";
    if (daemon_) text << "daemon: " << tail(daemon_->errors()) << "\n";
    return text.str();
  }

  static std::string exits_text(const std::vector<Supervised::Exit>& exits) {
    std::ostringstream text;
    for (const Supervised::Exit& exit : exits) text << " run " << exit.run << ": " << exit.code;
    return text.str();
  }

  CameraRig rig_;
  std::optional<Process> camsim_;
  std::optional<Process> daemon_;
  std::vector<WatchedViewer> viewers_ = std::vector<WatchedViewer>(kViewers);
  bool pumps_on_ = false;
  Supervised packetpump_{{bin_path("packetpump"), "-i", "qbxcam0"}, kRestartDelay};
  Supervised framepump_{{bin_path("framepump"), "-i", "qbxcam0"}, kRestartDelay};
};

struct PumpCase {
  const char* name;
  bool packetpump;  // else framepump
  const char* brings_back;
  // What reaches every viewer once the new run carries the link.
  Moment (WatchedViewer::*back_at)() const;
};

void PrintTo(const PumpCase& row, std::ostream* out) {
  *out << row.name;
}

class PumpRestartTest : public FaultTest, public ::testing::WithParamInterface<PumpCase> {};

TEST_P(PumpRestartTest, EveryRestartBringsTheLinkBackToEveryViewerAndDropsNone) {
  const PumpCase& row = GetParam();
  Supervised& pump = row.packetpump ? packetpump_ : framepump_;
  std::map<int, Figures> recovery;  // by signal
  Figures all;
  Figures commands;
  for (int turn = 0; turn < kPumpRestarts; ++turn) {
    const int signal_number = signal_of_turn(turn);
    // Under load a run may end by itself (the pumps' silence rules); the
    // scripts then start the next one, which takes the signal.
    ASSERT_TRUE(wait_for([&] { return pump.signal(signal_number); }, kRecoveryTimeout))
        << "turn " << turn << "\n"
        << state();
    const Moment killed = Clock::now();
    const int run = pump.runs();
    ASSERT_TRUE(ends_by(pump, run, signal_number)) << "turn " << turn;
    ASSERT_TRUE(wait_for(
        [&] {
          return pump.runs() > run &&
                 every_viewer([&](const WatchedViewer& v) { return (v.*row.back_at)() > pump.started_at(); });
        },
        kRecoveryTimeout))
        << "turn " << turn << ": no " << row.brings_back << " through the new " << pump.name() << "\n"
        << state();
    const auto took = since(killed);
    recovery[signal_number].add(took);
    all.add(took);
    if (row.packetpump) {
      const auto command = switch_camera_mode();
      ASSERT_TRUE(command) << "turn " << turn << ": the daemon does not reach the camera through the new "
                           << pump.name() << "\n"
                           << state();
      commands.add(*command);
    }
    ASSERT_TRUE(nothing_lost()) << "turn " << turn << "\n" << state();
  }
  // The other link went on beside all of it.
  const Moment end = Clock::now();
  EXPECT_TRUE(wait_for(
      [&] {
        return every_viewer(
            [&](const WatchedViewer& v) { return v.telemetry_at() > end && v.video_at() > end; });
      },
      kRecoveryTimeout))
      << state();
  EXPECT_TRUE(pump.exits_other_than(row.packetpump ? kPacketpumpExits : kFramepumpExits).empty())
      << exits_text(pump.exits_other_than({}));

  std::cout << pump.name() << ": " << kPumpRestarts << " restarts, " << kRestartDelay.count()
            << " ms after the run had gone; from the kill to " << row.brings_back << " at every viewer:\n"
            << "  all     " << all.summary() << "\n"
            << "  SIGKILL " << recovery[SIGKILL].summary() << "\n"
            << "  SIGTERM " << recovery[SIGTERM].summary() << "\n"
            << "  each    " << all.all() << "\n";
  if (!commands.empty())
    std::cout << "  a viewer's camera command through the new packetpump, to its effect at every viewer: "
              << commands.summary() << "\n";
  for (const Supervised* other : {&packetpump_, &framepump_}) {
    const auto own = other->exits_other_than({});
    std::cout << "  " << other->name() << " runs that ended by themselves: " << own.size() << exits_text(own)
              << "\n";
  }
  std::cout << "  link-down reports at the first viewer: data "
            << viewers_[0].link_down_reports(WatchedViewer::kDataLink) << ", video "
            << viewers_[0].link_down_reports(WatchedViewer::kVideoLink) << std::endl;
}

INSTANTIATE_TEST_SUITE_P(
    , PumpRestartTest,
    ::testing::Values(PumpCase{"Packetpump", true, "camera telemetry", &WatchedViewer::telemetry_at},
                      PumpCase{"Framepump", false, "a fresh video stream", &WatchedViewer::stream_start_at}),
    case_name<PumpCase>);

// The camera goes away (killed, or ending in order) and comes back a while
// later; meanwhile the pumps end as they do when they lose it, and the
// scripts keep starting them, in vain until the camera is back.
TEST_F(FaultTest, TheCameraGoingAwayAndComingBackBringsBothLinksBackToEveryViewer) {
  Figures packetpump_noticed;
  Figures framepump_noticed;
  Figures data_back;
  Figures video_back;
  Figures commands;
  for (int turn = 0; turn < kCameraRestarts; ++turn) {
    const int signal_number = signal_of_turn(turn);
    const int packetpump_run = packetpump_.runs();
    const int framepump_run = framepump_.runs();
    const Moment killed = Clock::now();
    ASSERT_TRUE(camsim_->signal(signal_number));
    std::optional<int> code;
    ASSERT_TRUE(wait_for([&] { return (code = camsim_->wait_exit(0ms)).has_value(); }, kExitTimeout))
        << "turn " << turn << ": camsim outlived " << signal_name(signal_number);
    EXPECT_EQ(*code, signal_number == SIGKILL ? 128 + SIGKILL : 0) << camsim_->errors();

    // The box notices: both pumps end, and the viewers are told that both
    // links are down.
    ASSERT_TRUE(wait_for(
        [&] {
          return packetpump_.exit_of(packetpump_run) != nullptr &&
                 framepump_.exit_of(framepump_run) != nullptr;
        },
        kExitTimeout))
        << "turn " << turn << ": a pump goes on without the camera\n"
        << state();
    packetpump_noticed.add(since(killed, packetpump_.exit_of(packetpump_run)->at));
    framepump_noticed.add(since(killed, framepump_.exit_of(framepump_run)->at));
    ASSERT_TRUE(wait_for(
        [&] {
          return every_viewer([&](const WatchedViewer& v) {
            return v.link_report_at(WatchedViewer::kDataLink, WatchedViewer::kLinkDown) > killed &&
                   v.link_report_at(WatchedViewer::kVideoLink, WatchedViewer::kLinkDown) > killed;
          });
        },
        kLinkReportTimeout))
        << "turn " << turn << ": the viewers are not told that the camera is gone\n"
        << state();

    camsim_.emplace(rig_.start_in_camera({bin_path("camsim"), "--video"}));
    const Moment back = Clock::now();
    std::optional<Moment> data_at;
    std::optional<Moment> video_at;
    ASSERT_TRUE(wait_for(
        [&] {
          const Moment now = Clock::now();
          if (!data_at && every_viewer([&](const WatchedViewer& v) { return v.telemetry_at() > back; }))
            data_at = now;
          if (!video_at && every_viewer([&](const WatchedViewer& v) { return v.video_at() > back; }))
            video_at = now;
          return data_at && video_at;
        },
        kRecoveryTimeout))
        << "turn " << turn << ": the links do not come back with the camera\n"
        << state();
    data_back.add(since(back, *data_at));
    video_back.add(since(back, *video_at));
    const auto command = switch_camera_mode();
    ASSERT_TRUE(command) << "turn " << turn << ": the daemon does not reach the camera again\n" << state();
    commands.add(*command);
    ASSERT_TRUE(wait_for(
        [&] {
          return every_viewer([&](const WatchedViewer& v) {
            return v.link_report_at(WatchedViewer::kDataLink, WatchedViewer::kLinkUp) > back &&
                   v.link_report_at(WatchedViewer::kVideoLink, WatchedViewer::kLinkUp) > back;
          });
        },
        kLinkReportTimeout))
        << "turn " << turn << ": the viewers are not told that the camera is back\n"
        << state();
    ASSERT_TRUE(nothing_lost()) << "turn " << turn << "\n" << state();
  }
  EXPECT_TRUE(packetpump_.exits_other_than(kPacketpumpExits).empty())
      << exits_text(packetpump_.exits_other_than({}));
  EXPECT_TRUE(framepump_.exits_other_than(kFramepumpExits).empty())
      << exits_text(framepump_.exits_other_than({}));

  std::cout << "camera: " << kCameraRestarts << " times gone (SIGKILL and SIGTERM in turn) and back\n"
            << "  from the camera's end to packetpump's end:    " << packetpump_noticed.summary() << "\n"
            << "  from the camera's end to framepump's end:     " << framepump_noticed.summary() << "\n"
            << "  from its new start to telemetry at every viewer: " << data_back.summary() << " ("
            << data_back.all() << ")\n"
            << "  from its new start to video at every viewer:     " << video_back.summary() << " ("
            << video_back.all() << ")\n"
            << "  a viewer's camera command to its effect at every viewer: " << commands.summary() << "\n"
            << "  pump runs meanwhile: packetpump " << packetpump_.runs() << ", framepump "
            << framepump_.runs() << std::endl;
}

}  // namespace
}  // namespace qbx::test
