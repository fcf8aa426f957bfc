// The real daemon under a flood for a minute: ten thousand datagrams a
// second from ten hosts on loopback (random bytes, empty datagrams, viewer
// frames with garbage and viewer frames carrying JSON commands, playback
// commands among them, each of which holds a command worker for seconds),
// while camsim's video flows through framepump and the daemon to ten
// viewers. No viewer may be dropped or miss a frame, the daemon's threads
// and memory stay bounded, registrations are answered within 100 ms and the
// status loop keeps its 3-second period.
//
// Only a viewer's first registration is answered, and ten viewers fill the
// registry: nine stay registered all along, and the tenth leaves and comes
// back four times a second, as an app does when it is opened again, so that
// answers are timed throughout. The flood holds no registration of its own,
// which could take the slot the tenth leaves for a moment.
//
// The flood is drawn from a seeded generator; QBX_FLOOD_SEED=N in the
// environment runs it with another seed. The output names the seed.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/relaxed.h"
#include "common/shared_records.h"
#include "common/viewer_frame.h"
#include "tests/support/sandbox.h"
#include "tests/system/flood_traffic.h"
#include "tests/system/framepump_fixture.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using test::Every;
using test::FloodMix;
using test::FloodResult;
using test::Process;
using test::ProcessFigures;
using test::TestViewer;

constexpr auto kFloodFor = 60s;
constexpr long kDatagramsPerSecond = 10'000;
// More hosts than the daemon has command workers, so that playback
// commands can hold all of them.
constexpr int kFloodHosts = 10;
constexpr std::uint32_t kDefaultSeed = 20261217;

constexpr int kViewers = 10;  // as many as the registry holds
constexpr int kReturning = kViewers - 1;
constexpr auto kRegistrationPeriod = 1s;  // as a viewer app registers
constexpr auto kReturnPeriod = 250ms;
constexpr auto kAnswerLimit = 100ms;
constexpr auto kLostAnswer = 2s;
constexpr std::size_t kEnoughVideo = 200'000;  // a few pictures

constexpr auto kStatusPeriod = 3000ms;
constexpr auto kPeriodTolerance = 500ms;
// Messages of one status pass come within this of each other, and passes
// further apart.
constexpr auto kOnePass = 1000ms;
constexpr auto kHeartbeatPoll = 5ms;
constexpr auto kSamplePeriod = 100ms;

// Memory: the RSS at the end of the warm-up is the reference for the rest.
// Measured: the plain build's grows by 0.3 MB in the warm-up and by 0.1 MB
// after it. Under AddressSanitizer freed memory waits in a quarantine that
// fills as commands run (4 MB after the warm-up), so the bounds are wider.
constexpr auto kWarmUp = 10s;
#if defined(__SANITIZE_ADDRESS__)
constexpr long kRssGrowthAfterWarmUpKb = 64 * 1024;
constexpr long kRssGrowthKb = 96 * 1024;
#else
constexpr long kRssGrowthAfterWarmUpKb = 4 * 1024;
constexpr long kRssGrowthKb = 16 * 1024;
#endif

constexpr std::uint16_t kCommandPort = 4242;
constexpr std::uint16_t kVideoInput = 5000;

// The channel-0 messages that only the status loop sends, once a pass:
// the camera Wi-Fi link, the box state, the software version and the last
// media file.
bool from_status_loop(std::uint8_t type) {
  return type == 6 || type == 9 || type == 11 || type == 18;
}

// Nanoseconds on the real-time clock, the clock of the kernel's receive
// time stamps.
std::int64_t wall_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

double seconds_between(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::uint32_t seed_to_use() {
  const char* text = std::getenv("QBX_FLOOD_SEED");
  return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : kDefaultSeed;
}

// The datagrams that the kernel dropped for want of room at the sockets
// bound to `port` in this network namespace.
long udp_drops(std::uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the headings
  long drops = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, field, last;
    fields >> slot >> local;
    const auto colon = local.find(':');
    if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
    while (fields >> field) last = field;
    drops += std::stol(last);
  }
  return drops;
}

// The value at the fraction `at` (0 to 1) of sorted samples.
double percentile(const std::vector<double>& sorted, double at) {
  if (sorted.empty()) return -1;
  return sorted[std::min(sorted.size() - 1,
                         static_cast<std::size_t>(at * static_cast<double>(sorted.size())))];
}

// What one viewer received.
struct ViewerLog {
  std::vector<std::uint32_t> sequences;   // of every frame, as they came
  std::size_t first_in_flood = SIZE_MAX;  // index into sequences
  long video_frames = 0;
  std::vector<std::int64_t> status_loop_ns;  // when messages of the status loop came
  long answers = 0;                          // one-byte registration answers
  long not_frames = 0;
  // The video, compared with the camera's stream as framepump's local copy
  // has it as it comes (the returning viewer's is not: it misses what is
  // sent while it is away).
  std::size_t video_matched = 0;
  std::string video_pending;
  std::optional<std::size_t> video_differs_at;
};

// One datagram and the kernel's time stamp of its arrival.
std::optional<std::pair<std::size_t, std::int64_t>> receive_stamped(int fd, std::uint8_t* buffer,
                                                                    std::size_t size) {
  iovec part{buffer, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  const ssize_t received = recvmsg(fd, &message, MSG_DONTWAIT);
  if (received < 0) return std::nullopt;
  std::int64_t at = wall_ns();
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
      timespec stamp{};
      std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
      at = std::int64_t{stamp.tv_sec} * 1'000'000'000 + stamp.tv_nsec;
    }
  }
  return std::pair{static_cast<std::size_t>(received), at};
}

// Reads everything that reaches the viewers on a thread of its own, and
// framepump's local copy of the camera's stream beside it.
class ViewerWatch {
 public:
  ViewerWatch(const std::vector<std::unique_ptr<TestViewer>>& viewers, test::DatagramSink& reference)
      : viewers_(viewers), reference_(reference), logs_(viewers.size()), matched_(viewers.size()) {
    for (const auto& viewer : viewers) {
      const int on = 1;
      const int buffer = 32 << 20;  // seconds of video, should the thread be held up
      setsockopt(viewer->fd(), SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
      setsockopt(viewer->fd(), SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
    }
    thread_ = std::thread([this] { run(); });
  }
  ViewerWatch(const ViewerWatch&) = delete;
  ViewerWatch& operator=(const ViewerWatch&) = delete;
  ~ViewerWatch() { stop(); }

  void stop() {
    stopping_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  void flood_started() { flood_started_.store(true); }

  std::size_t reference_size() const { return reference_size_.load(); }
  std::size_t video_matched(int viewer) const { return matched_[static_cast<std::size_t>(viewer)].load(); }
  long video_frames(int viewer) const { return video_frames_[static_cast<std::size_t>(viewer)].load(); }

  long answers() const {
    const std::lock_guard lock(mutex_);
    return answers_;
  }
  // When the returning viewer's answer number `number` came (real-time ns).
  std::optional<std::int64_t> wait_for_answer(long number, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!answered_.wait_for(lock, timeout, [&] { return answers_ >= number; })) return std::nullopt;
    return last_answer_ns_;
  }

  // Once stopped.
  const ViewerLog& log(int viewer) const { return logs_[static_cast<std::size_t>(viewer)]; }

 private:
  void run() {
    std::vector<pollfd> fds;
    for (const auto& viewer : viewers_) fds.push_back({viewer->fd(), POLLIN, 0});
    std::vector<std::uint8_t> buffer(test::kMaxUdpDatagram);
    while (!stopping_.load()) {
      poll(fds.data(), fds.size(), 10);
      for (std::size_t i = 0; i < fds.size(); ++i) {
        // A few at a time from each, so that none waits long.
        for (int taken = 0; taken < 64; ++taken) {
          const auto datagram = receive_stamped(fds[i].fd, buffer.data(), buffer.size());
          if (!datagram) break;
          take(static_cast<int>(i), buffer.data(), datagram->first, datagram->second);
        }
      }
      const std::string& reference = reference_.bytes();
      reference_size_.store(reference.size());
      for (std::size_t i = 0; i < logs_.size(); ++i) {
        if (static_cast<int>(i) != kReturning) compare_video(logs_[i], reference);
        matched_[i].store(logs_[i].video_matched);
        video_frames_[i].store(logs_[i].video_frames);
      }
    }
  }

  void take(int viewer, const std::uint8_t* datagram, std::size_t size, std::int64_t at) {
    ViewerLog& log = logs_[static_cast<std::size_t>(viewer)];
    if (size == 1 && datagram[0] == 'B') {
      ++log.answers;
      if (viewer == kReturning) {
        {
          const std::lock_guard lock(mutex_);
          ++answers_;
          last_answer_ns_ = at;
        }
        answered_.notify_all();
      }
      return;
    }
    if (size < kFrameHeaderSize || datagram[0] != 'B') {
      ++log.not_frames;
      return;
    }
    const std::uint32_t sequence = std::uint32_t{datagram[4]} | std::uint32_t{datagram[5]} << 8 |
                                   std::uint32_t{datagram[6]} << 16 | std::uint32_t{datagram[7]} << 24;
    log.sequences.push_back(sequence);
    if (flood_started_.load() && log.first_in_flood == SIZE_MAX)
      log.first_in_flood = log.sequences.size() - 1;
    const std::uint8_t* payload = datagram + kFrameHeaderSize;
    const std::size_t length = size - kFrameHeaderSize;
    const auto channel = static_cast<Channel>(datagram[1]);
    if (channel == Channel::Video) {
      ++log.video_frames;
      if (viewer != kReturning) log.video_pending.append(reinterpret_cast<const char*>(payload), length);
    } else if (channel == Channel::Status && length > 0 && from_status_loop(payload[0])) {
      log.status_loop_ns.push_back(at);
    }
  }

  static void compare_video(ViewerLog& log, const std::string& reference) {
    if (log.video_differs_at || log.video_matched >= reference.size()) return;
    const std::size_t count = std::min(log.video_pending.size(), reference.size() - log.video_matched);
    const auto ours = log.video_pending.begin();
    const auto differs = std::mismatch(ours, ours + static_cast<std::ptrdiff_t>(count),
                                       reference.begin() + static_cast<std::ptrdiff_t>(log.video_matched));
    if (differs.first != ours + static_cast<std::ptrdiff_t>(count)) {
      log.video_differs_at = log.video_matched + static_cast<std::size_t>(differs.first - ours);
      return;
    }
    log.video_matched += count;
    log.video_pending.erase(0, count);
  }

  const std::vector<std::unique_ptr<TestViewer>>& viewers_;
  test::DatagramSink& reference_;  // drained by the thread only
  std::vector<ViewerLog> logs_;    // the thread's until it stops
  std::vector<std::atomic<std::size_t>> matched_;
  std::vector<std::atomic<long>> video_frames_ = std::vector<std::atomic<long>>(kViewers);
  std::atomic<std::size_t> reference_size_{0};
  std::atomic<bool> flood_started_{false};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  long answers_ = 0;                 // guarded by mutex_
  std::int64_t last_answer_ns_ = 0;  // guarded by mutex_
  std::thread thread_;
};

// The steady viewers register again every second as a viewer app does;
// the returning one leaves and registers anew every kReturnPeriod, and each
// answer is timed from the registration's sending to the answer's arrival.
struct Registrations {
  std::vector<double> answer_ms;
  long unanswered = 0;
};

void keep_registering(const std::vector<std::unique_ptr<TestViewer>>& viewers, ViewerWatch& watch,
                      const std::atomic<bool>& stop, Registrations& out) {
  auto next_registration = SteadyClock::now();
  auto next_return = SteadyClock::now();
  while (!stop.load()) {
    const auto now = SteadyClock::now();
    if (now >= next_registration) {
      for (int i = 0; i < kViewers; ++i) {
        if (i != kReturning) viewers[static_cast<std::size_t>(i)]->register_viewer();
      }
      next_registration += kRegistrationPeriod;
    }
    if (now >= next_return) {
      const TestViewer& returning = *viewers[kReturning];
      const long answers = watch.answers();
      returning.unregister();
      const std::int64_t sent = wall_ns();
      returning.register_viewer();
      if (const auto answered = watch.wait_for_answer(answers + 1, kLostAnswer)) {
        out.answer_ms.push_back(static_cast<double>(*answered - sent) / 1e6);
      } else {
        ++out.unanswered;
      }
      next_return += kReturnPeriod;
    }
    std::this_thread::sleep_until(std::min(next_registration, next_return));
  }
}

// The periods between the passes that `times` (real-time ns, in order) show:
// a pass is a run of messages less than kOnePass apart.
std::vector<double> pass_periods(const std::vector<std::int64_t>& times) {
  std::vector<double> periods;
  std::optional<std::int64_t> pass_start;
  std::int64_t previous = 0;
  for (const std::int64_t at : times) {
    if (!pass_start || at - previous > std::chrono::nanoseconds(kOnePass).count()) {
      if (pass_start) periods.push_back(static_cast<double>(at - *pass_start) / 1e9);
      pass_start = at;
    }
    previous = at;
  }
  return periods;
}

TEST(FloodSystemTest, TenViewersGetEveryFrameThroughAMinuteOfFloodAndTheDaemonStaysBounded) {
  QBX_REQUIRE_TOOL("ffmpeg");
  const std::uint32_t seed = seed_to_use();
  test::CameraRig rig;
  ASSERT_TRUE(rig.ready());
  // The Ambarella kind: framepump sends the daemon the stream as it came,
  // without the prefix that the DM368 kind gets, whenever the viewer count
  // changes.
  Process camsim = test::start_camsim(rig, {"--kind", "ambarella"});
  test::DatagramSink local_copy(30000);
  ASSERT_TRUE(local_copy.ready());

  test::hold_sanitizer_quarantine_small();
  Process daemon({test::bin_path("quillerbandix")});
  ASSERT_TRUE(daemon.wait_for_errors("Init P2P client\n", test::kStartTimeout)) << daemon.errors();
  Process packetpump({test::bin_path("packetpump"), "-i", "qbxcam0"});
  test::SharedMapping hud(kHudRecordName);
  ASSERT_TRUE(hud.holds<HudRecord>());
  ASSERT_TRUE(test::wait_until([&] { return load_relaxed(hud.as<HudRecord>().cam_status_44) == 1; },
                               test::kStartTimeout))
      << packetpump.errors() << camsim.output();
  test::SharedMapping config(kConfigRecordName);
  ASSERT_TRUE(config.holds<ConfigRecord>());

  std::vector<std::unique_ptr<TestViewer>> viewers;
  std::vector<double> first_answer_ms;
  for (int i = 0; i < kViewers; ++i) {
    viewers.push_back(std::make_unique<TestViewer>());
    const auto sent = SteadyClock::now();
    viewers.back()->register_viewer();
    ASSERT_TRUE(viewers.back()->wait_for_reply(kLostAnswer)) << "viewer " << i << " registered";
    first_answer_ms.push_back(seconds_between(sent, SteadyClock::now()) * 1e3);
  }
  ViewerWatch watch(viewers, local_copy);
  Process framepump({test::bin_path("framepump"), "-i", "qbxcam0"});
  ASSERT_TRUE(test::wait_until(
      [&] {
        for (int i = 0; i < kViewers; ++i) {
          if (i == kReturning ? watch.video_frames(i) == 0 : watch.video_matched(i) < kEnoughVideo)
            return false;
        }
        return true;
      },
      test::kStreamTimeout))
      << "video reaches the viewers before the flood\n"
      << framepump.errors() << daemon.errors();

  std::vector<UniqueFd> hosts;
  for (int i = 0; i < kFloodHosts; ++i) {
    hosts.push_back(test::udp_socket({"127.0.0." + std::to_string(2 + i), 0}));
    ASSERT_TRUE(hosts.back());
  }
  FloodMix mix(seed);
  const long threads_before = test::proc_status_value(daemon.pid(), "Threads:");
  const long rss_before_kb = test::proc_status_value(daemon.pid(), "VmRSS:");
  const long drops_before = udp_drops(kCommandPort);
  const long video_drops_before = udp_drops(kVideoInput);

  FloodResult flooded;
  ProcessFigures warming, settled;
  std::optional<long> rss_after_warm_up_kb;
  std::vector<SteadyClock::time_point> heartbeats;
  Registrations registrations;
  const auto flood_start = SteadyClock::now();
  watch.flood_started();
  {
    Every sampler(kSamplePeriod, [&] {
      if (SteadyClock::now() - flood_start < kWarmUp) {
        warming.sample(daemon.pid());
      } else {
        if (!rss_after_warm_up_kb) rss_after_warm_up_kb = test::proc_status_value(daemon.pid(), "VmRSS:");
        settled.sample(daemon.pid());
      }
    });
    const ConfigRecord& published = config.as<ConfigRecord>();
    std::int32_t last_heartbeat = load_relaxed(published.heartbeat_ms);
    Every heartbeat_watch(kHeartbeatPoll, [&] {
      const std::int32_t heartbeat = load_relaxed(published.heartbeat_ms);
      if (heartbeat == last_heartbeat) return;
      last_heartbeat = heartbeat;
      heartbeats.push_back(SteadyClock::now());
    });
    std::atomic<bool> stop_registering{false};
    std::thread registering([&] { keep_registering(viewers, watch, stop_registering, registrations); });
    flooded = test::flood(mix, hosts, {"127.0.0.1", kCommandPort}, kDatagramsPerSecond, kFloodFor);
    stop_registering.store(true);
    registering.join();
  }
  const long drops = udp_drops(kCommandPort) - drops_before;
  const long video_drops = udp_drops(kVideoInput) - video_drops_before;
  long viewer_drops = 0;
  for (const auto& viewer : viewers) viewer_drops += udp_drops(viewer->port());
  const std::string daemon_errors = daemon.errors();
  const std::size_t playback_commands = test::positions(daemon_errors, "playback command: ").size();
  const bool daemon_ran = daemon.running();
  const bool framepump_ran = framepump.running();

  // Everything the camera sent until the flood ended reaches the steady
  // viewers.
  const std::size_t video_sent = watch.reference_size();
  const bool video_arrived = test::wait_until(
      [&] {
        for (int i = 0; i < kViewers; ++i) {
          if (i != kReturning && watch.video_matched(i) < video_sent) return false;
        }
        return true;
      },
      test::kStreamTimeout);
  watch.stop();

  // The frames that came during the flood: from the latest first frame of a
  // steady viewer to the earliest last one, every steady viewer has every
  // frame once.
  std::uint32_t low = 0, high = UINT32_MAX;
  for (int i = 0; i < kViewers; ++i) {
    const ViewerLog& log = watch.log(i);
    if (i == kReturning || log.first_in_flood == SIZE_MAX) continue;
    low = std::max(low, log.sequences[log.first_in_flood]);
    high = std::min(high, log.sequences.back());
  }
  std::vector<long> missing(kViewers, 0), repeated(kViewers, 0);
  for (int i = 0; i < kViewers; ++i) {
    std::vector<std::uint32_t> seen;
    for (const std::uint32_t sequence : watch.log(i).sequences) {
      if (sequence >= low && sequence <= high) seen.push_back(sequence);
    }
    std::sort(seen.begin(), seen.end());
    const auto unique_end = std::unique(seen.begin(), seen.end());
    repeated[static_cast<std::size_t>(i)] = seen.end() - unique_end;
    missing[static_cast<std::size_t>(i)] =
        static_cast<long>(high - low + 1) - static_cast<long>(unique_end - seen.begin());
  }

  std::vector<double> heartbeat_periods;
  for (std::size_t i = 1; i < heartbeats.size(); ++i) {
    heartbeat_periods.push_back(seconds_between(heartbeats[i - 1], heartbeats[i]));
  }
  const std::vector<double> seen_periods = pass_periods(watch.log(0).status_loop_ns);
  std::vector<double> one_pass_periods;  // those not over a pass whose messages were all dropped
  for (const double period : seen_periods) {
    if (period < 1.5 * std::chrono::duration<double>(kStatusPeriod).count())
      one_pass_periods.push_back(period);
  }
  std::vector<double> answers = registrations.answer_ms;
  std::sort(answers.begin(), answers.end());
  std::sort(heartbeat_periods.begin(), heartbeat_periods.end());
  std::sort(one_pass_periods.begin(), one_pass_periods.end());
  std::sort(first_answer_ms.begin(), first_answer_ms.end());
  const auto first_or = [](const std::vector<double>& sorted) {
    return sorted.empty() ? -1 : sorted.front();
  };
  const auto last_or = [](const std::vector<double>& sorted) { return sorted.empty() ? -1 : sorted.back(); };

  std::printf("flood: seed %u; %ld datagrams in %.1f s from %d hosts, %.0f a second (%ld left out)\n", seed,
              flooded.sent, flooded.seconds, kFloodHosts, static_cast<double>(flooded.sent) / flooded.seconds,
              flooded.left_out);
  std::printf("  of them");
  for (int kind = 0; kind < FloodMix::kKinds; ++kind) {
    std::printf(" %ld %s%s", mix.count(static_cast<FloodMix::Kind>(kind)), FloodMix::kKindNames[kind],
                kind + 1 < FloodMix::kKinds ? "," : "\n");
  }
  std::printf(
      "  dropped by the kernel for want of room: %ld at port %u, %ld at the video input, %ld at the "
      "viewers\n",
      drops, kCommandPort, video_drops, viewer_drops);
  std::printf("  the daemon began %zu playback commands; its log: %ju kB of errors, %ju kB of output\n",
              playback_commands, std::uintmax_t{std::filesystem::file_size(daemon.errors_path()) / 1024},
              std::uintmax_t{std::filesystem::file_size(daemon.output_path()) / 1024});
  std::printf("daemon threads: %ld before; %ld..%ld during the flood\n", threads_before,
              std::min(warming.threads.least, settled.threads.least),
              std::max(warming.threads.most, settled.threads.most));
  std::printf(
      "daemon RSS: %ld kB before; %ld..%ld kB in the first %lld s, then %ld..%ld kB (%ld kB at %lld s)\n",
      rss_before_kb, warming.rss_kb.least, warming.rss_kb.most,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kWarmUp).count()),
      settled.rss_kb.least, settled.rss_kb.most, rss_after_warm_up_kb.value_or(-1),
      static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kWarmUp).count()));
  std::printf(
      "registration answers: %zu during the flood (%ld unanswered): p50 %.2f ms, p99 %.2f ms, max %.2f ms;"
      " before it %.2f..%.2f ms\n",
      answers.size(), registrations.unanswered, percentile(answers, 0.5), percentile(answers, 0.99),
      last_or(answers), first_or(first_answer_ms), last_or(first_answer_ms));
  std::printf(
      "status loop: %zu periods %.3f..%.3f s (published heartbeat); at viewer 1 %.3f..%.3f s, %zu over"
      " a pass it did not see\n",
      heartbeat_periods.size(), first_or(heartbeat_periods), last_or(heartbeat_periods),
      first_or(one_pass_periods), last_or(one_pass_periods), seen_periods.size() - one_pass_periods.size());
  std::printf("video: %zu bytes from the camera by the end of the flood; frames %u..%u during it\n",
              video_sent, low, high);
  for (int i = 0; i < kViewers; ++i) {
    const ViewerLog& log = watch.log(i);
    std::printf(
        "  viewer %2d%s: %zu frames (%ld video, %zu of the status loop), %ld missing, %ld twice, %zu video"
        " bytes as sent, %ld answers\n",
        i + 1, i == kReturning ? " (returning)" : "", log.sequences.size(), log.video_frames,
        log.status_loop_ns.size(), missing[static_cast<std::size_t>(i)],
        repeated[static_cast<std::size_t>(i)], log.video_matched, log.answers);
  }
  std::fflush(stdout);

  EXPECT_TRUE(daemon_ran) << daemon.errors();
  EXPECT_TRUE(framepump_ran) << "exit code " << framepump.wait_exit(0ms).value_or(-1) << "\n"
                             << framepump.output() << framepump.errors();
  EXPECT_GE(flooded.sent, kDatagramsPerSecond * kFloodFor.count() * 95 / 100) << "the flood itself";

  const double answer_limit_ms = std::chrono::duration<double, std::milli>(kAnswerLimit).count();
  EXPECT_EQ(registrations.unanswered, 0) << "registrations of the returning viewer that got no answer";
  ASSERT_FALSE(answers.empty());
  EXPECT_LE(answers.back(), answer_limit_ms) << "slowest answer to a registration";
  for (double answer : first_answer_ms) {
    EXPECT_LE(answer, answer_limit_ms);
  }

  EXPECT_EQ(viewer_drops, 0) << "the test's own viewers fell behind; no sign of the daemon";
  EXPECT_TRUE(video_arrived) << "the camera's stream reached every steady viewer";
  ASSERT_LT(low, high);
  for (int i = 0; i < kViewers; ++i) {
    const ViewerLog& log = watch.log(i);
    if (i == kReturning) {
      // Answered once for each return, never besides.
      EXPECT_EQ(log.answers, static_cast<long>(answers.size()) + registrations.unanswered)
          << "returning viewer";
      continue;
    }
    EXPECT_EQ(log.answers, 0) << "viewer " << i + 1 << " was answered again: dropped and registered anew";
    EXPECT_NE(log.first_in_flood, SIZE_MAX) << "viewer " << i + 1 << " got frames during the flood";
    EXPECT_EQ(missing[static_cast<std::size_t>(i)], 0) << "frames viewer " << i + 1 << " missed";
    EXPECT_EQ(repeated[static_cast<std::size_t>(i)], 0) << "frames viewer " << i + 1 << " got twice";
    EXPECT_FALSE(log.video_differs_at)
        << "viewer " << i + 1 << "'s video differs from the camera's from byte "
        << log.video_differs_at.value_or(0);
    EXPECT_GE(log.video_matched, video_sent)
        << "video bytes viewer " << i + 1 << " got as the camera sent them";
  }

  const double period = std::chrono::duration<double>(kStatusPeriod).count();
  const double tolerance = std::chrono::duration<double>(kPeriodTolerance).count();
  EXPECT_GE(heartbeat_periods.size(), static_cast<std::size_t>(kFloodFor / kStatusPeriod) - 1);
  ASSERT_FALSE(heartbeat_periods.empty());
  EXPECT_GE(heartbeat_periods.front(), period - tolerance) << "shortest status loop period";
  EXPECT_LE(heartbeat_periods.back(), period + tolerance) << "longest status loop period";
  ASSERT_FALSE(one_pass_periods.empty());
  EXPECT_GE(one_pass_periods.front(), period - tolerance) << "shortest period the viewers saw";
  EXPECT_LE(one_pass_periods.back(), period + tolerance) << "longest period the viewers saw";

  EXPECT_LE(std::max(warming.threads.most, settled.threads.most), threads_before)
      << "the daemon's threads are its fixed ones";
  ASSERT_TRUE(rss_after_warm_up_kb);
  EXPECT_LE(settled.rss_kb.most - *rss_after_warm_up_kb, kRssGrowthAfterWarmUpKb) << "RSS after the warm-up";
  EXPECT_LE(std::max(warming.rss_kb.most, settled.rss_kb.most) - rss_before_kb, kRssGrowthKb) << "RSS";
}

}  // namespace
}  // namespace qbx
