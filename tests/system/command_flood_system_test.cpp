// The real daemon under a flood of JSON commands: several senders send
// thousands a second, playback commands among them (each holds a worker for
// up to four seconds), while a viewer goes on as viewers do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Every;
using test::Process;
using test::ProcessFigures;
using test::TestViewer;

constexpr auto kStartTimeout = 5s;
// Under AddressSanitizer freed memory waits in a quarantine that fills with
// every command handled (30 MB in one flood with both command lanes busy),
// so the bound is wider there.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kRssGrowthKb = 64 * 1024;
#else
constexpr long kRssGrowthKb = 16 * 1024;
#endif
constexpr auto kPass = 3500ms;  // the status loop's period, and some
// Longer than the daemon keeps a viewer whose registrations go unheard.
constexpr auto kFloodFor = 6s;
constexpr int kFlooders = 4;
constexpr int kCommandsPerFlooderPerTick = 10;  // every 10 ms: 1000 a second each
const char* const kFloodCommands[] = {
    R"({"cmd":"playback","param":"back"})",  // about 4.2 s of button presses
    R"({"cmd":"playback","param":"next"})",
    R"({"cmd":"camera","param":"mode","value1":"video"})",
    R"({"cmd":"nothing","param":"at all"})",
};
const std::string kDisableCamera = R"({"cmd":"camera","param":"disable"})";

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(CommandFloodSystemTest, AViewerStaysRegisteredAndServedThroughAFloodOfJsonCommands) {
  test::write_file(test::work_dir() + "/quillerbandix.conf", "");
  test::hold_sanitizer_quarantine_small();
  Process daemon({test::bin_path("quillerbandix")});
  ASSERT_TRUE(daemon.wait_for_errors("Init P2P client\n", kStartTimeout)) << daemon.errors();
  TestViewer viewer;
  viewer.register_viewer();
  ASSERT_TRUE(viewer.wait_for_reply(1s));
  const long threads_before = test::proc_status_value(daemon.pid(), "Threads:");
  const long rss_before_kb = test::proc_status_value(daemon.pid(), "VmRSS:");

  // Each flooder is a host of its own.
  std::vector<UniqueFd> flood_sockets;
  for (int i = 0; i < kFlooders; ++i) {
    flood_sockets.push_back(test::udp_socket({"127.0.0." + std::to_string(2 + i), 0}));
    ASSERT_TRUE(flood_sockets.back());
  }
  std::vector<std::string> flood_frames;
  for (const char* command : kFloodCommands) flood_frames.push_back(test::viewer_frame(command));

  ProcessFigures figures;
  std::atomic<long> flood_sent{0};
  std::mutex answers_mutex;
  std::vector<double> answer_ms;  // guarded by answers_mutex; -1: no answer within 2 s
  std::optional<long> disabled_after_ms;
  int replies_to_viewer = 0;
  const auto flood_start = Clock::now();
  {
    Every sampler(20ms, [&] { figures.sample(daemon.pid()); });
    Every registrations(1000ms, [&] { viewer.register_viewer(); });  // as every viewer does
    std::vector<std::unique_ptr<Every>> flooders;
    for (const UniqueFd& socket : flood_sockets) {
      flooders.push_back(
          std::make_unique<Every>(10ms, [&, fd = socket.get(), next = std::size_t{0}]() mutable {
            for (int i = 0; i < kCommandsPerFlooderPerTick; ++i) {
              test::send_datagram(fd, {"127.0.0.1", 4242}, flood_frames[next++ % flood_frames.size()]);
            }
            flood_sent += kCommandsPerFlooderPerTick;
          }));
    }
    // A new viewer four times a second, each gone again once answered.
    Every newcomers(250ms, [&] {
      TestViewer newcomer;
      const auto sent = Clock::now();
      newcomer.register_viewer();
      const double answered_in = newcomer.wait_for_reply(2s) ? ms_since(sent) : -1;
      newcomer.unregister();
      const std::lock_guard lock(answers_mutex);
      answer_ms.push_back(answered_in);
    });

    // The viewer's own command, once the flood is on, has to get through it.
    std::optional<Clock::time_point> disable_sent;
    while (since(flood_start) < kFloodFor ||
           (!disabled_after_ms && since(flood_start) < kFloodFor + 2 * kPass)) {
      if (!disable_sent && since(flood_start) >= 1s) {
        viewer.send(test::viewer_frame(kDisableCamera));
        disable_sent = Clock::now();
      }
      const auto datagram = viewer.next_datagram(100ms);
      if (!datagram) continue;
      replies_to_viewer += *datagram == "B";
      const auto frame = test::parse_frame(*datagram);
      // Video link state: 3 while the camera is disabled.
      if (frame && frame->type() == 5 && frame->payload[1] == 1 && frame->payload[2] == 3 && disable_sent &&
          !disabled_after_ms) {
        disabled_after_ms = since(*disable_sent).count();
      }
    }
  }
  const auto flood_ms = since(flood_start).count();

  std::vector<double> answers;
  {
    const std::lock_guard lock(answers_mutex);
    answers = answer_ms;
  }
  std::sort(answers.begin(), answers.end());
  const auto unanswered = std::count(answers.begin(), answers.end(), -1.0);
  std::printf("flood: %ld commands in %lld ms from %d senders\n", flood_sent.load(),
              static_cast<long long>(flood_ms), kFlooders);
  std::printf("daemon threads: %ld before, %ld at most\n", threads_before, figures.threads.most);
  std::printf("daemon RSS: %ld kB before, %ld kB at most\n", rss_before_kb, figures.rss_kb.most);
  std::printf("new registrations: %zu, unanswered %ld, answered in %.2f ms (median) and %.2f ms (at most)\n",
              answers.size(), static_cast<long>(unanswered),
              answers.empty() ? -1.0 : answers[answers.size() / 2], answers.empty() ? -1.0 : answers.back());
  std::printf("viewer's command took effect %ld ms after it was sent\n", disabled_after_ms.value_or(-1));

  EXPECT_GE(flood_sent.load(), kFlooders * 1000L * kFloodFor.count() / 2) << "the flood itself";
  EXPECT_LE(figures.threads.most, 40) << "threads stay a fixed few";
  EXPECT_LE(figures.rss_kb.most - rss_before_kb, kRssGrowthKb) << "memory stays bounded";
  EXPECT_TRUE(disabled_after_ms) << "the viewer's command ran during the flood";
  EXPECT_GE(answers.size(), 8u);
  EXPECT_EQ(unanswered, 0) << "every new viewer was answered";
  // The viewer never went: a viewer that is dropped is answered anew.
  EXPECT_EQ(replies_to_viewer, 0);
  EXPECT_TRUE(viewer.next_frame(kPass)) << "and it is served still";
}

}  // namespace
}  // namespace qbx
