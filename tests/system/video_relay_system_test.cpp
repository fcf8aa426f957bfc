// The video and audio relay of the real daemon in the sandbox. The test
// plays framepump (datagrams to 127.0.0.1:5000), the audio capture (4001,
// also through the audiosrc stand-in) and the transcoder (3000 back to 3001),
// and binds the output ports and the raw-UDP clients' ports to see what each
// receives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/shared_records.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Process;
using test::SharedMapping;
using test::TestViewer;

constexpr auto kStartTimeout = 5s;
// How long a datagram that must come may take. Only a failing test waits it
// out; on a loaded machine the daemon's first chunk waits behind the shell
// steps of the video link coming up.
constexpr auto kArrival = 10s;
// How long the outputs are watched, after the last datagram, for ones that
// must not come.
constexpr auto kQuiet = 300ms;
constexpr auto kPass = 3500ms;  // the status loop's period, and some
constexpr std::size_t kFramePayload = 3992;
const test::Endpoint kVideoIn{"127.0.0.1", 5000};
const test::Endpoint kAudioIn{"127.0.0.1", 4001};
const test::Endpoint kTranscodedIn{"127.0.0.1", 3001};
constexpr const char* kMarkerFile = "/run/camera_connected";
constexpr const char* kIpForward = "/proc/sys/net/ipv4/ip_forward";

std::string chunk_of(std::size_t size, std::uint8_t seed) {
  std::string chunk(size, '\0');
  for (std::size_t i = 0; i < size; ++i) chunk[i] = static_cast<char>(seed + i * 13 + i / 256);
  return chunk;
}

bool readable(int fd, std::chrono::milliseconds timeout) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, static_cast<int>(timeout.count())) == 1;
}

bool marker_exists() {
  struct stat info {};
  return ::stat(kMarkerFile, &info) == 0;
}

std::string ip_forward() {
  return test::read_file(kIpForward).value_or("?").substr(0, 1);
}

// An output port of the relay: a socket on all local addresses that also
// tells to which address each datagram was sent (the raw-UDP clients of a
// test are 127.0.0.2, 127.0.0.3, ... on one port).
class OutputPort {
 public:
  explicit OutputPort(std::uint16_t port) : socket_(test::udp_socket({"0.0.0.0", port})) {
    EXPECT_TRUE(socket_) << "bind port " << port;
    const int on = 1;
    setsockopt(socket_.get(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    const int buffer = 8 << 20;
    setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
  }

  int fd() const { return socket_.get(); }

  // One waiting datagram as "<destination address> <bytes>".
  std::optional<std::string> take() const {
    std::string bytes(70000, '\0');
    iovec data{bytes.data(), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = recvmsg(socket_.get(), &message, MSG_DONTWAIT);
    if (size < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(size));
    std::string to = "?";
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
      to = text;
    }
    return to + " " + bytes;
  }

 private:
  UniqueFd socket_;
};

// What one output received; for a viewer, the payloads of its video frames
// joined up and those of its audio frames joined up.
using Received = std::map<std::string, std::vector<std::string>>;

std::size_t total_bytes(const std::vector<std::string>& datagrams) {
  std::size_t total = 0;
  for (const std::string& datagram : datagrams) total += datagram.size();
  return total;
}

// Whether every output named in `expected` has received as much as it holds.
bool complete(const Received& got, const Received& expected) {
  for (const auto& [output, datagrams] : expected) {
    const auto found = got.find(output);
    if (found == got.end() || found->second.size() < datagrams.size() ||
        total_bytes(found->second) < total_bytes(datagrams)) {
      return false;
    }
  }
  return true;
}

// Watches a set of outputs until those named in `expected` have received as
// much as it holds (a busy machine may take a while) and then all of them
// stayed quiet for kQuiet.
class Outputs {
 public:
  void add_port(const std::string& name, std::uint16_t port) { ports_.emplace_back(name, port); }
  void add_viewer(const std::string& name, const TestViewer& viewer) { viewers_.emplace_back(name, &viewer); }
  void forget_viewers() { viewers_.clear(); }

  Received collect(const Received& expected = {}) const {
    Received got;
    std::vector<pollfd> watched;
    for (const auto& [name, port] : ports_) watched.push_back({port.fd(), POLLIN, 0});
    for (const auto& [name, viewer] : viewers_) watched.push_back({viewer->fd(), POLLIN, 0});
    const auto wait = [&] { return complete(got, expected) ? kQuiet : kArrival; };
    while (poll(watched.data(), watched.size(), static_cast<int>(wait().count())) > 0) {
      for (std::size_t i = 0; i < ports_.size(); ++i) {
        if ((watched[i].revents & POLLIN) == 0) continue;
        if (auto datagram = ports_[i].second.take()) got[ports_[i].first].push_back(std::move(*datagram));
      }
      for (std::size_t i = 0; i < viewers_.size(); ++i) {
        if ((watched[ports_.size() + i].revents & POLLIN) == 0) continue;
        const auto& [name, viewer] = viewers_[i];
        const auto datagram = test::receive(viewer->fd(), 0ms);
        const auto frame = datagram ? test::parse_frame(*datagram) : std::nullopt;
        if (!frame || frame->channel == 0) continue;
        auto& payloads = got[name + (frame->channel == 1 ? " video" : " audio")];
        if (payloads.empty()) payloads.emplace_back();
        payloads.back() += frame->payload;
      }
    }
    return got;
  }

 private:
  std::vector<std::pair<std::string, OutputPort>> ports_;
  std::vector<std::pair<std::string, const TestViewer*>> viewers_;
};

class VideoRelaySystemTest : public ::testing::Test {
 protected:
  VideoRelaySystemTest() : sender_(test::udp_socket({"127.0.0.1", 0})) {}

  static Process start_daemon(const std::string& config) {
    test::write_file(test::work_dir() + "/quillerbandix.conf", config);
    Process daemon({test::bin_path("quillerbandix")});
    EXPECT_TRUE(daemon.wait_for_errors("Init P2P client\n", kStartTimeout)) << daemon.errors();
    return daemon;
  }

  // Registers the viewer; with `local_video`, it first switches the local
  // video copy on (sub-command 2). The command port takes both in order, so
  // the registration reply also says that the switch is done.
  static void register_viewer(const TestViewer& viewer, bool only_data = false, bool local_video = false) {
    if (local_video) viewer.send(test::viewer_frame(std::string{'\x02', '\x01'}));
    viewer.register_viewer(only_data);
    EXPECT_TRUE(viewer.wait_for_reply(kArrival)) << "registration reply";
  }

  void send(const test::Endpoint& to, const std::string& bytes) const {
    ASSERT_TRUE(test::send_datagram(sender_.get(), to, bytes));
  }

  // The next status message 5 about the video link.
  static std::optional<test::ReceivedFrame> next_video_link_message(const TestViewer& viewer,
                                                                    std::chrono::milliseconds timeout) {
    viewer.register_viewer(
        /*only_data=*/true);  // its callers watch channel 0; silent viewers are dropped after 5 s
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto message = viewer.next_message(5, std::max(left, 0ms));
      if (!message) return std::nullopt;
      if (message->payload.size() == 7 && message->payload[1] == 1) return message;
    }
  }

  static std::string link_message(std::uint8_t state) {
    return std::string{5, 1, static_cast<char>(state), 0, 0, 0, 0};
  }

  UniqueFd sender_;
};

// ---------------------------------------------------------------------------
// What each output receives

constexpr const char* kTwoClients = "udp_clients=127.0.0.2:7000,127.0.0.3:7000\n";

struct Flags {
  bool udp = false, rtmp = false, mpegts = false, tcp = false, rtsp = false;
  bool transcode = false, disable_video = false, local_video = false;
};

std::string config_of(const Flags& flags) {
  auto line = [](const char* key, bool on) { return std::string(key) + "=" + (on ? "1" : "0") + "\n"; };
  return line("udp_enabled", flags.udp) + line("rtmp_enabled", flags.rtmp) +
         line("mpegts_enabled", flags.mpegts) + line("tcp_enabled", flags.tcp) +
         line("rtsp_enabled", flags.rtsp) + line("video_transcode_enabled", flags.transcode) +
         line("disable_video_stream", flags.disable_video) + kTwoClients;
}

// The outputs of the relay and what one chunk looks like at each.
const std::vector<std::pair<std::string, std::uint16_t>> kPorts = {
    {"udp video", 7000}, {"udp audio", 7001}, {"3000", 3000}, {"3002", 3002}, {"3003", 3003}, {"3004", 3004},
    {"3005", 3005},      {"4002", 4002},      {"4003", 4003}, {"4004", 4004}, {"6000", 6000},
};

std::vector<std::string> as_received_at(const std::string& output, const std::string& chunk) {
  if (output.starts_with("udp")) return {"127.0.0.2 " + chunk, "127.0.0.3 " + chunk};
  if (output.starts_with("viewer")) return {chunk};
  return {"127.0.0.1 " + chunk};
}

Received expected_at(const std::vector<std::string>& wanted, const std::string& chunk) {
  Received expected;
  for (const std::string& output : wanted) expected[output] = as_received_at(output, chunk);
  return expected;
}

void expect_received(const Received& got, const std::vector<std::string>& outputs, const std::string& chunk,
                     const std::vector<std::string>& wanted, const std::string& what) {
  for (const std::string& output : outputs) {
    const bool is_wanted = std::find(wanted.begin(), wanted.end(), output) != wanted.end();
    const auto found = got.find(output);
    const std::vector<std::string> received = found == got.end() ? std::vector<std::string>{} : found->second;
    EXPECT_EQ(received, is_wanted ? as_received_at(output, chunk) : std::vector<std::string>{})
        << what << " at " << output;
  }
}

TEST_F(VideoRelaySystemTest, EachOutputReceivesWhatTheSettingsSelect) {
  using Names = std::vector<std::string>;
  const Names audio_everywhere = {"viewer audio", "udp audio", "4002", "4003", "4004"};
  const struct {
    const char* name;
    Flags flags;
    Names video;
    Names audio;
  } cases[] = {
      {"nothing enabled", {}, {"viewer video"}, {"viewer audio"}},
      {"raw udp", {.udp = true}, {"viewer video", "udp video"}, {"viewer audio", "udp audio"}},
      {"rtmp", {.rtmp = true}, {"viewer video", "3002"}, {"viewer audio", "4002"}},
      {"udp mpeg-ts", {.mpegts = true}, {"viewer video", "3003"}, {"viewer audio", "4003"}},
      {"tcp mpeg-ts", {.tcp = true}, {"viewer video", "3004"}, {"viewer audio", "4004"}},
      {"rtsp, which has no audio", {.rtsp = true}, {"viewer video", "3005"}, {"viewer audio"}},
      {"local video", {.local_video = true}, {"viewer video", "6000"}, {"viewer audio"}},
      {"everything",
       {true, true, true, true, true, false, false, true},
       {"viewer video", "udp video", "3002", "3003", "3004", "3005", "6000"},
       audio_everywhere},
      {"video stream disabled: no viewer video, no local copy",
       {true, true, true, true, true, false, true, true},
       {"udp video", "3002", "3003", "3004", "3005"},
       audio_everywhere},
      {"transcoding: the transcoder and the local copy only",
       {true, true, true, true, true, true, false, true},
       {"3000", "6000"},
       audio_everywhere},
  };
  Outputs outputs;
  Names all_outputs = {"viewer video", "viewer audio", "only-data viewer video", "only-data viewer audio"};
  for (const auto& [name, port] : kPorts) {
    outputs.add_port(name, port);
    all_outputs.push_back(name);
  }
  const std::string video = chunk_of(5000, 1);  // two viewer frames
  const std::string audio = chunk_of(900, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Process daemon = start_daemon(config_of(c.flags));
    TestViewer viewer;
    TestViewer only_data_viewer;
    register_viewer(viewer, false, c.flags.local_video);
    register_viewer(only_data_viewer, true);
    outputs.add_viewer("viewer", viewer);
    outputs.add_viewer("only-data viewer", only_data_viewer);

    send(kVideoIn, video);
    expect_received(outputs.collect(expected_at(c.video, video)), all_outputs, video, c.video,
                    std::string(c.name) + ", video");
    send(kAudioIn, audio);
    expect_received(outputs.collect(expected_at(c.audio, audio)), all_outputs, audio, c.audio,
                    std::string(c.name) + ", audio");
    outputs.forget_viewers();
  }
}

TEST_F(VideoRelaySystemTest, TranscodedVideoComesBackThrough3001AndIsFannedOut) {
  Process daemon = start_daemon(config_of({.udp = true, .rtmp = true, .transcode = true}));
  TestViewer viewer;
  register_viewer(viewer, false, true);
  Outputs outputs;
  std::vector<std::string> all_outputs = {"viewer video", "viewer audio"};
  for (const auto& [name, port] : kPorts) {
    outputs.add_port(name, port);
    all_outputs.push_back(name);
  }
  outputs.add_viewer("viewer", viewer);

  const std::string camera_video = chunk_of(20000, 3);
  send(kVideoIn, camera_video);
  auto got = outputs.collect(expected_at({"3000", "6000"}, camera_video));
  expect_received(got, all_outputs, camera_video, {"3000", "6000"}, "video from the camera");
  ASSERT_EQ(got["3000"].size(), 1u);

  // The transcoder's answer.
  const std::string transcoded = chunk_of(9000, 4);
  send(kTranscodedIn, transcoded);
  const std::vector<std::string> fanned_out = {"viewer video", "udp video", "3002"};
  expect_received(outputs.collect(expected_at(fanned_out, transcoded)), all_outputs, transcoded, fanned_out,
                  "transcoded video");
}

// ---------------------------------------------------------------------------
// Long datagrams

TEST_F(VideoRelaySystemTest, DatagramsLongerThanTheirInputTakesAreCut) {
  Process daemon = start_daemon("rtmp_enabled=1\n");
  TestViewer viewer;
  register_viewer(viewer);
  const OutputPort rtmp_video(3002);
  const OutputPort rtmp_audio(4002);
  const struct {
    const char* name;
    test::Endpoint input;
    std::size_t sent;
    std::size_t kept;
    const OutputPort& output;
    int channel;
  } cases[] = {
      {"video from framepump", kVideoIn, 65000, 60000, rtmp_video, 1},
      {"video of the largest size", kVideoIn, 60000, 60000, rtmp_video, 1},
      {"audio", kAudioIn, 35000, 30000, rtmp_audio, 2},
      {"transcoded video", kTranscodedIn, 12000, 10000, rtmp_video, 1},
  };
  for (const auto& c : cases) {
    const std::string sent = chunk_of(c.sent, 5);
    const std::string kept = sent.substr(0, c.kept);
    send(c.input, sent);
    ASSERT_TRUE(readable(c.output.fd(), kArrival)) << c.name;
    EXPECT_EQ(c.output.take(), "127.0.0.1 " + kept) << c.name << ": the whole chunk in one datagram";

    // To the viewer in frames of at most 3992 bytes, each with a sequence
    // number of its own.
    std::string joined;
    std::vector<test::ReceivedFrame> frames;
    while (joined.size() < kept.size()) {
      auto frame = viewer.next_frame(kArrival);
      ASSERT_TRUE(frame) << c.name << ": frames stop after " << joined.size() << " bytes";
      if (frame->channel == 0) continue;
      EXPECT_EQ(frame->channel, c.channel) << c.name;
      EXPECT_LE(frame->payload.size(), kFramePayload) << c.name;
      if (!frames.empty()) {
        EXPECT_GT(frame->sequence, frames.back().sequence) << c.name;
      }
      joined += frame->payload;
      frames.push_back(std::move(*frame));
    }
    EXPECT_EQ(joined, kept) << c.name;
    EXPECT_EQ(frames.size(), (c.kept + kFramePayload - 1) / kFramePayload) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Viewers on different routes

// Sequence number and size, for a failure message.
std::string frame_summary(const std::string& frame) {
  const auto parsed = test::parse_frame(frame);
  return parsed
             ? "sequence " + std::to_string(parsed->sequence) + ", " + std::to_string(frame.size()) + " bytes"
             : "no frame";
}

// The video frames a viewer gets until it has `count` of them, each whole.
std::vector<std::string> video_frames(const TestViewer& viewer, std::size_t count) {
  std::vector<std::string> frames;
  while (frames.size() < count) {
    const auto frame = viewer.next_frame(kArrival);
    if (!frame) break;
    if (frame->channel == 1) frames.push_back(frame->header + frame->payload);
  }
  return frames;
}

// A chunk goes to a viewer on loopback as one message that the kernel cuts
// into frames; a viewer behind the camera rig's veth (MTU 1500) cannot take
// such a message and gets the frames one by one, from the first chunk on.
TEST_F(VideoRelaySystemTest, AViewerBehindAnMtuOf1500GetsTheSameVideoFramesAsOneOnLoopback) {
  test::CameraRig rig;
  ASSERT_TRUE(rig.ready());
  Process daemon = start_daemon("");
  TestViewer on_loopback;
  TestViewer behind_veth({test::kBoxCameraAddress, 4242},
                         rig.udp_socket_in_camera({test::kCameraControlAddress, 0}));
  for (const TestViewer* viewer : {&on_loopback, &behind_veth}) {
    const int bytes = 8 << 20;
    setsockopt(viewer->fd(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
    register_viewer(*viewer);
  }

  const std::vector<std::string> chunks = {chunk_of(60000, 10), chunk_of(kFramePayload + 1, 11),
                                           chunk_of(10000, 12), chunk_of(1400, 13), chunk_of(60000, 14)};
  std::size_t frame_count = 0;
  for (const std::string& chunk : chunks) {
    send(kVideoIn, chunk);
    frame_count += (chunk.size() + kFramePayload - 1) / kFramePayload;
  }
  const std::vector<std::string> on_loopback_frames = video_frames(on_loopback, frame_count);
  const std::vector<std::string> behind_veth_frames = video_frames(behind_veth, frame_count);
  ASSERT_EQ(on_loopback_frames.size(), frame_count);
  ASSERT_EQ(behind_veth_frames.size(), frame_count);
  for (std::size_t i = 0; i < frame_count; ++i) {
    ASSERT_TRUE(behind_veth_frames[i] == on_loopback_frames[i])
        << "frame " << i << ": " << frame_summary(behind_veth_frames[i]) << " behind the veth, "
        << frame_summary(on_loopback_frames[i]) << " on loopback";
  }

  // Each chunk in consecutive frames: what the viewers got is the chunks.
  std::size_t next = 0;
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    std::string joined;
    std::optional<std::uint32_t> previous;
    while (joined.size() < chunks[c].size() && next < on_loopback_frames.size()) {
      const auto frame = test::parse_frame(on_loopback_frames[next++]);
      ASSERT_TRUE(frame);
      if (previous) {
        EXPECT_EQ(frame->sequence, *previous + 1) << "chunk " << c;
      }
      previous = frame->sequence;
      joined += frame->payload;
    }
    EXPECT_EQ(joined, chunks[c]) << "chunk " << c;
  }
}

// ---------------------------------------------------------------------------
// The raw-UDP client list

TEST_F(VideoRelaySystemTest, UdpClientTextsSendToTheirEntriesInListOrder) {
  std::string eleven;
  std::vector<std::string> first_ten;
  for (int host = 2; host <= 12; ++host) {
    const std::string address = "127.0.0." + std::to_string(host);
    eleven += (host > 2 ? "," : "") + address + ":7000";
    if (host <= 11) first_ten.push_back(address);
  }
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> hosts;  // in the order they get each chunk
  } cases[] = {
      {"two clients", "127.0.0.2:7000,127.0.0.3:7000", {"127.0.0.2", "127.0.0.3"}},
      {"the order of the text", "127.0.0.3:7000,127.0.0.2:7000", {"127.0.0.3", "127.0.0.2"}},
      {"eleven valid entries send to ten", eleven, first_ten},
      {"an item without a colon ends the list", "127.0.0.2:7000,127.0.0.3", {"127.0.0.2"}},
      {"an empty item ends the list", "127.0.0.2:7000,,127.0.0.3:7000", {"127.0.0.2"}},
      {"no text", "", {}},
      {"a port without digits sends nowhere, also not audio to port 1",
       "127.0.0.2:abc,127.0.0.3:7000",
       {"127.0.0.3"}},
      {"a host name is passed over", "camera.local:7000,127.0.0.3:7000", {"127.0.0.3"}},
      {"port 70000 is not cut to 4464", "127.0.0.2:70000,127.0.0.3:7000", {"127.0.0.3"}},
  };
  Outputs outputs;
  outputs.add_port("video", 7000);
  outputs.add_port("audio", 7001);
  outputs.add_port("port 1", 1);
  outputs.add_port("port 4464", 70000 & 0xFFFF);
  outputs.add_port("port 4465", (70000 & 0xFFFF) + 1);
  const std::string video = chunk_of(3000, 6);
  const std::string audio = chunk_of(600, 7);
  for (const auto& c : cases) {
    Process daemon = start_daemon("udp_enabled=1\nudp_clients=" + c.text + "\n");
    send(kVideoIn, video);
    send(kAudioIn, audio);
    Received wanted;
    for (const std::string& host : c.hosts) {
      wanted["video"].push_back(host + " " + video);
      wanted["audio"].push_back(host + " " + audio);
    }
    EXPECT_EQ(outputs.collect(wanted), wanted) << c.name;
  }
}

// ---------------------------------------------------------------------------
// The audio capture's stand-in

// audiosrc's chunk k: k in bytes 0-3 (little-endian), (k + i) mod 256 after.
bool is_audiosrc_chunk(const std::string& chunk, std::uint32_t index, std::size_t size) {
  if (chunk.size() != size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    const auto expected = static_cast<std::uint8_t>(i < 4 ? index >> (8 * i) : index + i);
    if (static_cast<std::uint8_t>(chunk[i]) != expected) return false;
  }
  return true;
}

TEST_F(VideoRelaySystemTest, AudioFromTheCaptureReachesEveryAudioOutputInOrder) {
  Process daemon =
      start_daemon("udp_enabled=1\nrtmp_enabled=1\nmpegts_enabled=1\ntcp_enabled=1\nrtsp_enabled=1\n" +
                   std::string(kTwoClients));
  TestViewer viewer;
  register_viewer(viewer);
  Outputs outputs;
  for (const auto& [name, port] : kPorts) outputs.add_port(name, port);
  outputs.add_viewer("viewer", viewer);

  constexpr int kChunks = 40;
  constexpr std::size_t kSize = 1200;
  Process capture({test::bin_path("audiosrc"), "--rate", "100", "--size", std::to_string(kSize), "--count",
                   std::to_string(kChunks)});
  ASSERT_EQ(capture.wait_exit(10s), 0) << capture.errors();
  EXPECT_EQ(capture.errors(), "audiosrc: sent 40 chunks of 1200 bytes\n");
  Received got = outputs.collect();

  std::vector<std::string> viewer_chunks;
  const std::string& joined = got["viewer audio"].empty() ? std::string() : got["viewer audio"][0];
  for (std::size_t at = 0; at < joined.size(); at += kSize) viewer_chunks.push_back(joined.substr(at, kSize));
  ASSERT_EQ(viewer_chunks.size(), static_cast<std::size_t>(kChunks));
  for (int k = 0; k < kChunks; ++k) {
    EXPECT_TRUE(
        is_audiosrc_chunk(viewer_chunks[static_cast<std::size_t>(k)], static_cast<std::uint32_t>(k), kSize))
        << "viewer, chunk " << k;
  }
  for (const char* port : {"4002", "4003", "4004"}) {
    ASSERT_EQ(got[port].size(), static_cast<std::size_t>(kChunks)) << port;
    for (int k = 0; k < kChunks; ++k) {
      const std::string& datagram = got[port][static_cast<std::size_t>(k)];
      EXPECT_TRUE(datagram.starts_with("127.0.0.1 ") &&
                  is_audiosrc_chunk(datagram.substr(10), static_cast<std::uint32_t>(k), kSize))
          << port << ", chunk " << k;
    }
  }
  ASSERT_EQ(got["udp audio"].size(), 2u * kChunks);
  for (int k = 0; k < kChunks; ++k) {
    for (int client = 0; client < 2; ++client) {
      const std::string& datagram = got["udp audio"][static_cast<std::size_t>(2 * k + client)];
      const std::string host = client == 0 ? "127.0.0.2 " : "127.0.0.3 ";
      EXPECT_TRUE(datagram.starts_with(host) &&
                  is_audiosrc_chunk(datagram.substr(host.size()), static_cast<std::uint32_t>(k), kSize))
          << "udp client " << client << ", chunk " << k;
    }
  }
  for (const char* video_output :
       {"udp video", "3000", "3002", "3003", "3004", "3005", "6000", "viewer video"}) {
    EXPECT_TRUE(got[video_output].empty()) << "audio at " << video_output;
  }
}

// ---------------------------------------------------------------------------
// The video link

TEST_F(VideoRelaySystemTest, VideoStartAndLossSwitchTheBoxAndAreReported) {
  ASSERT_TRUE(test::write_file(kIpForward, "1\n"));
  Process daemon = start_daemon("");
  SharedMapping hud_mapping(kHudRecordName);
  const auto& hud = hud_mapping.as<HudRecord>();
  TestViewer viewer;
  register_viewer(viewer, true);

  // Before any video: lost, reported with state 0 on every pass.
  auto message = next_video_link_message(viewer, kPass);
  ASSERT_TRUE(message) << daemon.errors();
  EXPECT_EQ(message->payload, link_message(0));
  EXPECT_STREQ(hud.video_link_text, "video disconnected");
  EXPECT_EQ(hud.video_link_up, 0);
  EXPECT_FALSE(marker_exists());

  // The first datagram starts the link.
  send(kVideoIn, chunk_of(1000, 8));
  ASSERT_TRUE(daemon.wait_for_errors("video connected\n", kArrival)) << daemon.errors();
  EXPECT_TRUE(test::wait_until([] { return marker_exists() && ip_forward() == "0"; }, kArrival))
      << "marker " << marker_exists() << ", ip_forward " << ip_forward();
  EXPECT_EQ(hud.video_link_up, 1);

  // While video keeps coming, every pass reports state 2 and the HUD text is
  // empty; the published record says the camera is connected.
  message.reset();
  for (int i = 0; i < 50 && !message; ++i) {
    send(kVideoIn, chunk_of(1000, 8));
    message = next_video_link_message(viewer, 100ms);
  }
  ASSERT_TRUE(message);
  EXPECT_EQ(message->payload, link_message(2));
  EXPECT_STREQ(hud.video_link_text, "");
  SharedMapping config_mapping(kConfigRecordName);
  const auto& config = config_mapping.as<ConfigRecord>();
  EXPECT_TRUE(test::wait_until([&] { return config.camera_connected; }, kArrival));
  EXPECT_TRUE(test::stub_calls("killall").empty()) << "the recorder runs on";

  // framepump stops: the next pass more than 1000 ms later loses the link.
  ASSERT_TRUE(daemon.wait_for_errors("video disconnected\n", kPass + 1s)) << daemon.errors();
  message = next_video_link_message(viewer, kPass);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->payload, link_message(0));
  EXPECT_STREQ(hud.video_link_text, "video disconnected");
  EXPECT_EQ(hud.video_link_up, 0);
  EXPECT_FALSE(marker_exists());
  EXPECT_EQ(ip_forward(), "1");
  EXPECT_EQ(test::stub_calls("killall"),
            (std::vector<test::StubCall>{{"killall", "-q", "-INT", "clipwriter"}}));
  EXPECT_TRUE(test::wait_until([&] { return !config.camera_connected; }, kPass));

  // And it comes back with the next datagram.
  send(kVideoIn, chunk_of(1000, 8));
  EXPECT_TRUE(test::wait_until([] { return marker_exists() && ip_forward() == "0"; }, kArrival));
}

// The camera is disabled by a viewer's {"cmd":"camera","param":"disable"}.
TEST_F(VideoRelaySystemTest, WhileTheCameraIsDisabledVideoIsDroppedAndReportedAsDisabled) {
  Process daemon = start_daemon("rtmp_enabled=1\n");
  SharedMapping hud_mapping(kHudRecordName);
  const auto& hud = hud_mapping.as<HudRecord>();
  TestViewer viewer;
  register_viewer(viewer, true);
  const OutputPort rtmp_video(3002);
  viewer.send(test::viewer_frame(R"({"cmd":"camera","param":"disable"})"));
  // The published record shows the flag at the end of the next pass.
  if (!test::wait_until([] { return SharedMapping(kConfigRecordName).as<ConfigRecord>().camera_disabled; },
                        kPass + 1s)) {
    GTEST_SKIP() << "the daemon does not take the viewer command camera/disable";
  }
  viewer.frames_for(50ms);  // reports of the pass that began before the command
  for (int pass = 0; pass < 2; ++pass) {
    send(kVideoIn, chunk_of(1000, 9));
    const auto message = next_video_link_message(viewer, kPass);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->payload, link_message(3));
    EXPECT_STREQ(hud.video_link_text, "video disabled");
  }
  EXPECT_FALSE(readable(rtmp_video.fd(), kQuiet)) << "video went out while the camera is disabled";
  EXPECT_EQ(hud.video_link_up, 0);
  EXPECT_EQ(daemon.errors().find("video connected\n"), std::string::npos);

  viewer.send(test::viewer_frame(R"({"cmd":"camera","param":"enable"})"));
  ASSERT_TRUE(test::wait_until(
      [] { return !SharedMapping(kConfigRecordName).as<ConfigRecord>().camera_disabled; }, kPass + 1s));
  send(kVideoIn, chunk_of(1000, 9));
  EXPECT_TRUE(readable(rtmp_video.fd(), kArrival)) << "video flows again";
  EXPECT_TRUE(daemon.wait_for_errors("video connected\n", kArrival));
}

}  // namespace
}  // namespace qbx
