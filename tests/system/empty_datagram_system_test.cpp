// Empty datagrams on the real daemon's UDP inputs. An empty datagram is no
// failure: each input passes it over at once, so that a burst or a flood of
// them holds nothing up. The test plays framepump (127.0.0.1:5000), the
// audio capture (4001), the transcoder (3001) and packetpump (5001), and
// watches what a registered viewer, an output port and the HUD record get.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/camera_packet.h"
#include "common/relaxed.h"
#include "common/shared_records.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using test::Process;
using test::ReceivedFrame;
using test::SharedMapping;
using test::TestViewer;

constexpr auto kStartTimeout = 5s;
// Generous: the relay takes well under a millisecond.
constexpr auto kArrival = 2s;
constexpr auto kPass = 3500ms;  // the status loop's period, and some
constexpr auto kChunkPeriod = 20ms;
// A burst of empty datagrams; a receiver that paused 500 ms for each would
// stop for 10 s.
constexpr int kBurst = 20;
const test::Endpoint kVideoIn{"127.0.0.1", 5000};
const test::Endpoint kAudioIn{"127.0.0.1", 4001};
const test::Endpoint kTranscodedIn{"127.0.0.1", 3001};
const test::Endpoint kPacketLink{"127.0.0.1", 5001};
constexpr std::uint16_t kRtmpVideo = 3002;

// Status message 5: byte 1 says which link (0 data, 1 video), byte 2 its
// state (2 up, 0 down).
constexpr char kDataLink = 0;
constexpr char kVideoLink = 1;
std::string link_message(char link, char state) {
  return std::string{5, link, state, 0, 0, 0, 0};
}

// A chunk that carries its number in bytes 0-3 (little-endian).
std::string numbered_chunk(std::uint32_t number, std::size_t size = 1000) {
  std::string chunk(size, '\0');
  for (std::size_t i = 0; i < size; ++i) chunk[i] = static_cast<char>(i < 4 ? number >> (8 * i) : number + i);
  return chunk;
}

std::optional<std::uint32_t> number_of(const std::string& chunk) {
  if (chunk.size() < 4) return std::nullopt;
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < 4; ++i) number |= std::uint32_t{static_cast<std::uint8_t>(chunk[i])} << (8 * i);
  return number;
}

// Numbered chunks sent to one input, when each left and when it came back
// to the viewer on its channel.
class ChunkFeed {
 public:
  ChunkFeed(int sender, test::Endpoint input, std::uint8_t channel)
      : sender_(sender), input_(std::move(input)), channel_(channel) {}

  void send_next() {
    const std::uint32_t number = sent();
    sent_at_.push_back(SteadyClock::now());
    EXPECT_TRUE(test::send_datagram(sender_, input_, numbered_chunk(number)));
  }
  // A frame from the viewer; those of other channels are passed over.
  void take(const ReceivedFrame& frame) {
    if (frame.channel != channel_) return;
    const auto number = number_of(frame.payload);
    if (number && *number < sent()) arrived_at_.emplace(*number, SteadyClock::now());
  }

  std::uint32_t sent() const { return static_cast<std::uint32_t>(sent_at_.size()); }
  // How many of the chunks from number `first` on came back.
  std::size_t arrived_from(std::uint32_t first) const {
    return static_cast<std::size_t>(std::count_if(
        arrived_at_.begin(), arrived_at_.end(), [&](const auto& arrival) { return arrival.first >= first; }));
  }
  // The longest a chunk from number `first` on took to come back.
  std::chrono::milliseconds slowest_from(std::uint32_t first) const {
    std::chrono::milliseconds slowest{0};
    for (const auto& [number, at] : arrived_at_) {
      if (number < first) continue;
      slowest =
          std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(at - sent_at_[number]));
    }
    return slowest;
  }

 private:
  int sender_;
  test::Endpoint input_;
  std::uint8_t channel_;
  std::vector<SteadyClock::time_point> sent_at_;
  std::map<std::uint32_t, SteadyClock::time_point> arrived_at_;
};

class EmptyDatagramTest : public ::testing::Test {
 protected:
  void start_daemon(const std::string& config) {
    test::write_file(test::work_dir() + "/quillerbandix.conf", config);
    daemon_ = std::make_unique<Process>(std::vector<std::string>{test::bin_path("quillerbandix")});
    ASSERT_TRUE(daemon_->wait_for_errors("Init P2P client\n", kStartTimeout)) << daemon_->errors();
    hud_mapping_ = std::make_unique<SharedMapping>(kHudRecordName);
    ASSERT_TRUE(hud_mapping_->holds<HudRecord>());
    viewer_.register_viewer();
    ASSERT_TRUE(viewer_.wait_for_reply(kArrival)) << "registration reply";
    last_registration_ = SteadyClock::now();
  }

  const HudRecord& hud() const { return hud_mapping_->as<HudRecord>(); }

  void send_burst(const test::Endpoint& to) const {
    for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(test::send_datagram(sender_.get(), to, ""));
  }

  // Every `period`: `each_period` (the feeds' next chunks), then every
  // frame that reaches the viewer meanwhile goes to `on_frame`; until
  // `done` says so (true) or `limit` has passed (false). The viewer
  // registers again every second, so that the box keeps it.
  bool run(const std::function<void()>& each_period,
           const std::function<void(const ReceivedFrame&)>& on_frame, const std::function<bool()>& done,
           std::chrono::milliseconds limit, std::chrono::milliseconds period = kChunkPeriod) {
    const auto deadline = SteadyClock::now() + limit;
    auto next = SteadyClock::now();
    while (!done()) {
      if (SteadyClock::now() >= deadline) return false;
      if (SteadyClock::now() - last_registration_ >= 1s) {
        viewer_.register_viewer();
        last_registration_ = SteadyClock::now();
      }
      each_period();
      // A period that ran late is not made up for.
      next = std::max(next + period, SteadyClock::now());
      // What has come, then what comes until the next period.
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - SteadyClock::now());
        const auto datagram = test::receive(viewer_.fd(), std::max(left, 0ms));
        if (!datagram) break;
        if (const auto frame = test::parse_frame(*datagram)) on_frame(*frame);
      }
    }
    return true;
  }

  // Takes in the viewer's frames, without sending, until `done`.
  bool drain(const std::function<void(const ReceivedFrame&)>& on_frame, const std::function<bool()>& done,
             std::chrono::milliseconds limit) {
    return run([] {}, on_frame, done, limit);
  }

  UniqueFd sender_ = test::udp_socket({"127.0.0.1", 0});
  std::unique_ptr<Process> daemon_;
  std::unique_ptr<SharedMapping> hud_mapping_;
  TestViewer viewer_;
  SteadyClock::time_point last_registration_;
};

TEST_F(EmptyDatagramTest, ABurstOnTheVideoInputDoesNotStopTheVideo) {
  start_daemon("");
  ChunkFeed video(sender_.get(), kVideoIn, 1);
  const auto take = [&](const ReceivedFrame& frame) { video.take(frame); };
  ASSERT_TRUE(run([&] { video.send_next(); }, take,
                  [&] { return load_relaxed(hud().video_link_up) == 1 && video.arrived_from(0) > 0; },
                  kArrival))
      << "video flows";

  const std::uint32_t first_after_burst = video.sent();
  send_burst(kVideoIn);
  // Video goes on for two status passes; the link stays up all along.
  std::vector<std::string> link_messages;
  bool link_went_down = false;
  run([&] { video.send_next(); },
      [&](const ReceivedFrame& frame) {
        take(frame);
        if (frame.channel == 0 && frame.type() == 5 && frame.payload.size() == 7 &&
            frame.payload[1] == kVideoLink)
          link_messages.push_back(frame.payload);
      },
      [&] {
        link_went_down |= load_relaxed(hud().video_link_up) == 0;
        return link_messages.size() >= 2;
      },
      3 * kPass);
  const auto all_came = [&] {
    return video.arrived_from(first_after_burst) == video.sent() - first_after_burst;
  };
  drain(take, all_came, kArrival);

  EXPECT_EQ(link_messages,
            (std::vector<std::string>{link_message(kVideoLink, 2), link_message(kVideoLink, 2)}));
  EXPECT_FALSE(link_went_down) << "the HUD record said: video link down";
  EXPECT_STREQ(hud().video_link_text, "");
  EXPECT_EQ(video.arrived_from(first_after_burst), video.sent() - first_after_burst)
      << "every chunk after the burst reaches the viewer";
  EXPECT_LT(video.slowest_from(first_after_burst), kArrival);
}

TEST_F(EmptyDatagramTest, ABurstOnTheAudioInputDoesNotStopTheAudio) {
  start_daemon("");
  ChunkFeed audio(sender_.get(), kAudioIn, 2);
  const auto take = [&](const ReceivedFrame& frame) { audio.take(frame); };
  ASSERT_TRUE(run([&] { audio.send_next(); }, take, [&] { return audio.arrived_from(0) > 0; }, kArrival))
      << "audio flows";

  const std::uint32_t first_after_burst = audio.sent();
  send_burst(kAudioIn);
  run([&] { audio.send_next(); }, take, [&] { return audio.sent() >= first_after_burst + 50; }, 10s);
  const auto all_came = [&] { return audio.arrived_from(first_after_burst) == 50; };
  drain(take, all_came, kArrival);

  EXPECT_EQ(audio.arrived_from(first_after_burst), 50u) << "every chunk after the burst reaches the viewer";
  EXPECT_LT(audio.slowest_from(first_after_burst), kArrival);
}

// What the transcoder sends back is fanned out as the video; an empty
// datagram is nothing to fan out.
TEST_F(EmptyDatagramTest, ABurstOnTheTranscoderInputSendsNothingOn) {
  const UniqueFd rtmp = test::udp_socket({"127.0.0.1", kRtmpVideo});
  ASSERT_TRUE(rtmp);
  start_daemon("rtmp_enabled=1\n");
  ChunkFeed transcoded(sender_.get(), kTranscodedIn, 1);
  std::vector<std::size_t> rtmp_sizes;
  const auto take = [&](const ReceivedFrame& frame) { transcoded.take(frame); };
  const auto all_there = [&] {
    char datagram[2000];
    for (ssize_t n; (n = recv(rtmp.get(), datagram, sizeof datagram, MSG_DONTWAIT)) >= 0;)
      rtmp_sizes.push_back(static_cast<std::size_t>(n));
    return transcoded.arrived_from(0) == 10 && rtmp_sizes.size() >= 10;
  };
  for (int i = 0; i < 5; ++i) transcoded.send_next();
  send_burst(kTranscodedIn);
  for (int i = 0; i < 5; ++i) transcoded.send_next();
  // One thread sends all on, in order: anything sent on for the empty
  // datagrams comes before the last chunks.
  drain(take, all_there, kArrival);

  EXPECT_EQ(transcoded.arrived_from(0), 10u) << "every chunk reaches the viewer";
  EXPECT_EQ(rtmp_sizes, std::vector<std::size_t>(10, 1000)) << "the chunks and nothing else reach port 3002";
}

// A counter report (22 bytes), `counter` in bytes 14-16: the daemon puts it
// into HudRecord cam_counter.
std::string counter_push(std::uint32_t counter) {
  std::string packet(22, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(packet.data());
  const auto header = packet_header(22);
  std::copy(header.begin(), header.end(), bytes);
  bytes[4] = 0x01;
  bytes[5] = 0x02;
  for (std::size_t i = 0; i < 3; ++i) bytes[14 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
  seal_packet(bytes, packet.size(), 0);
  return packet;
}

// The packet link's receive buffer holds only a few datagrams, so a burst
// is mostly lost in the kernel; a flood is what could stall it. Here
// packetpump sends a push every 100 ms, and from its socket comes a flood
// of empty datagrams in between.
TEST_F(EmptyDatagramTest, AFloodOnThePacketLinkLeavesTheDataLinkUp) {
  constexpr auto kPushPeriod = 100ms;
  start_daemon("");
  const UniqueFd pump = test::udp_socket({"127.0.0.1", 0});
  std::uint32_t pushes = 0;
  const auto push = [&] {
    EXPECT_TRUE(test::send_datagram(pump.get(), kPacketLink, counter_push(++pushes)));
  };
  const auto hud_counter = [&] { return load_relaxed(hud().cam_counter); };
  std::vector<std::string> link_messages;
  const auto take = [&](const ReceivedFrame& frame) {
    if (frame.channel == 0 && frame.type() == 5 && frame.payload.size() == 7 && frame.payload[1] == kDataLink)
      link_messages.push_back(frame.payload);
  };
  const auto link_up = [&] { return load_relaxed(hud().telemetry_link_up) == 1 && hud_counter() > 0; };
  ASSERT_TRUE(run(push, take, link_up, kArrival, kPushPeriod)) << "the data link comes up";

  // Each period: a push, then from 1 ms later on ten empty datagrams every
  // millisecond until 1 ms before the next push.
  link_messages.clear();
  bool link_went_down = false;
  std::uint32_t counter_lag = 0;
  run(
      [&] {
        push();
        const auto flood_end = SteadyClock::now() + kPushPeriod - 1ms;
        for (auto tick = SteadyClock::now() + 1ms; tick < flood_end; tick += 1ms) {
          std::this_thread::sleep_until(tick);
          for (int i = 0; i < 10; ++i) test::send_datagram(pump.get(), kPacketLink, "");
        }
      },
      take,
      [&] {
        link_went_down |= load_relaxed(hud().telemetry_link_up) == 0;
        counter_lag = std::max(counter_lag, pushes - hud_counter());
        return link_messages.size() >= 2;
      },
      3 * kPass, kPushPeriod);

  EXPECT_EQ(link_messages,
            (std::vector<std::string>{link_message(kDataLink, 2), link_message(kDataLink, 2)}));
  EXPECT_FALSE(link_went_down) << "the HUD record said: data link down";
  EXPECT_STREQ(hud().telemetry_text, "");
  // A push is lost now and then, when the flood has filled the socket's
  // few places before it comes, and more often on a busy machine; but
  // never for as long as it takes the link to time out.
  EXPECT_LT(counter_lag, 3000ms / kPushPeriod) << "the pushes are decoded as they come";
  const std::uint32_t next = pushes + 1;
  const auto next_decoded = [&] { return hud_counter() >= next; };
  EXPECT_TRUE(run(push, take, next_decoded, kArrival, kPushPeriod))
      << "after the flood the next push is decoded";
}

}  // namespace
}  // namespace qbx
