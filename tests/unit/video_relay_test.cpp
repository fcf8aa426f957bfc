// The video and audio relay in-process: the udp_clients list, the video
// watchdog on a fake clock, and where a chunk of each input goes, over real
// loopback sockets of the sandbox.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/relaxed.h"
#include "daemon/media/media_fan_out.h"
#include "daemon/media/media_ports.h"
#include "daemon/media/udp_client_list.h"
#include "daemon/media/video_input.h"
#include "daemon/media/video_watchdog.h"
#include "daemon/state/camera_presence.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;

constexpr auto kArrival = 1s;
// How long an output is watched for a datagram that must not come. The
// relay sends from the calling thread, so by then it has long arrived.
constexpr auto kQuiet = 150ms;

std::string address_text(const std::optional<sockaddr_in>& address) {
  if (!address) return "-";
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address->sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address->sin_port));
}

std::string ip_forward() {
  return test::read_file("/proc/sys/net/ipv4/ip_forward").value_or("?").substr(0, 1);
}

bool marker_exists() {
  struct stat info {};
  return ::stat(VideoWatchdog::kMarkerFile, &info) == 0;
}

std::vector<std::uint8_t> chunk_of(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> chunk(size);
  for (std::size_t i = 0; i < size; ++i) chunk[i] = static_cast<std::uint8_t>(seed + i * 7);
  return chunk;
}

std::string text_of_bytes(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// ---------------------------------------------------------------------------
// parse_udp_clients

struct Entry {
  std::string host;
  std::int32_t port;
  bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
  return out << entry.host << " : " << entry.port;
}

std::vector<Entry> entries_of(const UdpClients& clients) {
  std::vector<Entry> entries;
  for (const UdpClient& client : clients.valid()) entries.push_back({client.host, client.port});
  return entries;
}

std::string numbered_clients(int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += (i ? "," : "") + std::string("10.0.0.") + std::to_string(i + 1) + ":5600";
  return text;
}

TEST(ParseUdpClients, TextsGiveTheirEntriesInOrder) {
  std::vector<Entry> ten;
  for (int i = 0; i < 10; ++i) ten.push_back({"10.0.0." + std::to_string(i + 1), 5600});
  const struct {
    const char* name;
    std::string text;
    std::vector<Entry> entries;
  } cases[] = {
      {"two clients",
       "192.168.1.10:3000,192.168.1.11:3000",
       {{"192.168.1.10", 3000}, {"192.168.1.11", 3000}}},
      {"eleven valid entries give ten", numbered_clients(11), ten},
      {"an item without a colon ends the list", "192.168.1.10:3000,192.168.1.11", {{"192.168.1.10", 3000}}},
      {"a port without digits reads 0", "192.168.1.10:abc", {{"192.168.1.10", 0}}},
      {"empty text", "", {}},
      {"an empty item ends the list", "192.168.1.10:3000,,192.168.1.12:3000", {{"192.168.1.10", 3000}}},
      {"a trailing comma", "192.168.1.10:3000,", {{"192.168.1.10", 3000}}},
      {"a leading comma", ",192.168.1.10:3000", {}},
      {"a first item without a colon", "192.168.1.10", {}},
      {"the port ends at a second colon", "192.168.1.10:3000:4000", {{"192.168.1.10", 3000}}},
      {"the port ends at its first non-digit", "192.168.1.10:3000abc", {{"192.168.1.10", 3000}}},
      {"a port after blanks and a sign", "192.168.1.10: +3000", {{"192.168.1.10", 3000}}},
      {"a negative port", "192.168.1.10:-1", {{"192.168.1.10", -1}}},
      {"a port too large for 32 bits stays at the largest",
       "192.168.1.10:99999999999",
       {{"192.168.1.10", INT_MAX}}},
      {"an empty host still counts", ":3000", {{"", 3000}}},
      {"a host is kept as written", " 192.168.1.11:3000", {{" 192.168.1.11", 3000}}},
      {"a long host is cut to 19 characters",
       "a-host-name-longer-than-19:3000",
       {{"a-host-name-longer-", 3000}}},
      {"different ports", "10.0.0.1:5600,10.0.0.2:7000", {{"10.0.0.1", 5600}, {"10.0.0.2", 7000}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entries_of(read_udp_clients(c.text)), c.entries) << c.name;
    UdpClientList list;
    list.parse_udp_clients(c.text);
    EXPECT_EQ(entries_of(*list.snapshot()), c.entries) << c.name << " (rebuilt list)";
  }
}

TEST(ParseUdpClients, OnlyDottedAddressesAndRealPortsAreSentTo) {
  const struct {
    const char* name;
    const char* text;
    const char* video;
    const char* audio;
  } cases[] = {
      {"an address and a port", "192.168.1.10:3000", "192.168.1.10:3000", "192.168.1.10:3001"},
      {"the highest port has no audio port", "192.168.1.10:65535", "192.168.1.10:65535", "-"},
      {"65536 is not cut to port 0", "192.168.1.10:65536", "-", "-"},
      {"70000 is not cut to port 4464", "192.168.1.10:70000", "-", "-"},
      {"port 0 (no number) gets neither video nor audio on port 1", "192.168.1.10:abc", "-", "-"},
      {"a negative port", "192.168.1.10:-1", "-", "-"},
      {"a host name", "camera.local:3000", "-", "-"},
      {"an address part above 255", "192.168.1.300:3000", "-", "-"},
      {"a short form is no dotted address", "10.1:3000", "-", "-"},
      {"a blank before the address", " 192.168.1.11:3000", "-", "-"},
      {"an empty host", ":3000", "-", "-"},
  };
  for (const auto& c : cases) {
    const UdpClients clients = read_udp_clients(c.text);
    ASSERT_EQ(clients.count, 1) << c.name << ": the entry keeps its place";
    EXPECT_EQ(address_text(clients.entries[0].video), c.video) << c.name;
    EXPECT_EQ(address_text(clients.entries[0].audio), c.audio) << c.name;
  }
}

TEST(UdpClientList, AReaderKeepsTheWholeListItTookWhileItIsRebuilt) {
  UdpClientList list;
  list.parse_udp_clients("10.0.0.1:5600,10.0.0.2:5600");
  const auto taken = list.snapshot();
  list.parse_udp_clients("10.0.0.9:7000");
  EXPECT_EQ(entries_of(*taken), (std::vector<Entry>{{"10.0.0.1", 5600}, {"10.0.0.2", 5600}}));
  EXPECT_EQ(entries_of(*list.snapshot()), (std::vector<Entry>{{"10.0.0.9", 7000}}));
  list.clear();
  EXPECT_EQ(list.snapshot()->count, 0);
}

// Readers on other threads see either the old list or the new one, never a
// mix: every list they get is one of the two texts, whole.
TEST(UdpClientList, ReadersOnOtherThreadsNeverSeeAHalfBuiltList) {
  const std::string ten_at_5600 = numbered_clients(10);
  const std::vector<Entry> ten = entries_of(read_udp_clients(ten_at_5600));
  const std::vector<Entry> one = {{"192.168.7.7", 7000}};
  UdpClientList list;
  list.parse_udp_clients(ten_at_5600);
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const auto entries = entries_of(*list.snapshot());
        if (entries != ten && entries != one) mixed.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 2000; ++i) list.parse_udp_clients(i % 2 == 0 ? "192.168.7.7:7000" : ten_at_5600);
  stop.store(true);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(mixed.load(), 0);
}

// ---------------------------------------------------------------------------
// The relay in-process, its outputs on real loopback sockets.

class VideoRelayTest : public ::testing::Test {
 protected:
  VideoRelayTest() { viewers_.attach_socket(link_socket_.get()); }

  ConfigRecord& config() { return records_.config_record(); }

  // The start-up of the relay's sending side; no receiver threads.
  void start_bridge(std::string_view udp_clients = "") {
    udp_clients_.parse_udp_clients(udp_clients);
    fan_out_.open_sockets();
  }

  // The next status message 5 about the video link: its state byte.
  static std::optional<int> next_video_state(int viewer_fd) {
    while (auto datagram = test::receive(viewer_fd, kArrival)) {
      const auto frame = test::parse_frame(*datagram);
      if (frame && frame->channel == 0 && frame->type() == 5 && frame->payload.size() == 7 &&
          frame->payload[1] == 1) {
        EXPECT_EQ(frame->payload.substr(3), std::string(4, '\0'));
        return frame->payload[2];
      }
    }
    return std::nullopt;
  }

  HudRecord hud_{};
  Records records_{hud_};
  CameraPresence presence_{records_};
  test::FakeClock clock_{5000};
  ViewerLink viewers_{records_, clock_};
  // What MediaRelay holds, joined as MediaRelay joins them.
  UdpClientList udp_clients_;
  MediaFanOut fan_out_{records_, viewers_, udp_clients_};
  VideoWatchdog watchdog_{records_, presence_, viewers_, clock_};
  VideoInput video_input_{records_, viewers_, watchdog_, fan_out_};
  UniqueFd link_socket_ = test::udp_socket();
};

// Every output of the relay, as a test socket.
enum Output {
  kViewerVideo,
  kViewerAudio,
  kOnlyDataViewer,
  kUdpVideo,
  kUdpAudio,
  kTranscoder,
  kRtmpVideo,
  kMpegtsVideo,
  kTcpVideo,
  kRtspVideo,
  kRtmpAudio,
  kMpegtsAudio,
  kTcpAudio,
  kLocalVideo,
  kOutputCount,
};

constexpr const char* kOutputNames[] = {"viewer video",
                                        "viewer audio",
                                        "only-data viewer",
                                        "udp client video",
                                        "udp client audio",
                                        "3000",
                                        "3002",
                                        "3003",
                                        "3004",
                                        "3005",
                                        "4002",
                                        "4003",
                                        "4004",
                                        "6000"};

class RelayOutputs {
 public:
  static constexpr std::uint16_t kUdpClientPort = 7000;

  // Binds every loopback output and registers a viewer for all channels and
  // an only-data viewer.
  explicit RelayOutputs(ViewerLink& viewers) {
    const std::pair<Output, std::uint16_t> ports[] = {
        {kViewerVideo, 0},
        {kOnlyDataViewer, 0},
        {kUdpVideo, kUdpClientPort},
        {kUdpAudio, kUdpClientPort + 1},
        {kTranscoder, media_port::kTranscoder},
        {kRtmpVideo, media_port::kRtmpVideo},
        {kMpegtsVideo, media_port::kMpegtsVideo},
        {kTcpVideo, media_port::kTcpVideo},
        {kRtspVideo, media_port::kRtspVideo},
        {kRtmpAudio, media_port::kRtmpAudio},
        {kMpegtsAudio, media_port::kMpegtsAudio},
        {kTcpAudio, media_port::kTcpAudio},
        {kLocalVideo, media_port::kLocalVideo},
    };
    for (const auto& [output, port] : ports) {
      sockets_[output] = test::udp_socket({"127.0.0.1", port});
      EXPECT_TRUE(sockets_[output]) << "bind " << port;
    }
    viewers.register_client("127.0.0.1", test::local_port(sockets_[kViewerVideo].get()), 0);
    viewers.register_client("127.0.0.1", test::local_port(sockets_[kOnlyDataViewer].get()),
                            ClientSlot::kOnlyData);
  }

  // What the outputs got until all of them stayed quiet for kQuiet: for the
  // viewers, the payloads of their video and of their audio frames, each
  // joined up.
  std::map<Output, std::vector<std::string>> collect() const {
    std::map<Output, std::vector<std::string>> got;
    std::vector<pollfd> watched;
    std::vector<Output> watched_outputs;
    for (int i = 0; i < kOutputCount; ++i) {
      if (!sockets_[i]) continue;
      watched.push_back({sockets_[i].get(), POLLIN, 0});
      watched_outputs.push_back(static_cast<Output>(i));
    }
    const int quiet_ms = static_cast<int>(kQuiet.count());
    while (poll(watched.data(), watched.size(), quiet_ms) > 0) {
      for (std::size_t w = 0; w < watched.size(); ++w) {
        if ((watched[w].revents & POLLIN) == 0) continue;
        const auto datagram = test::receive(watched[w].fd, 0ms);
        if (datagram) note(watched_outputs[w], *datagram, got);
      }
    }
    return got;
  }

 private:
  static void note(Output output, const std::string& datagram,
                   std::map<Output, std::vector<std::string>>& got) {
    if (output != kViewerVideo && output != kOnlyDataViewer) {
      got[output].push_back(datagram);
      return;
    }
    const auto frame = test::parse_frame(datagram);
    if (!frame || frame->channel == 0) return;
    const Output as = output == kOnlyDataViewer ? kOnlyDataViewer
                      : frame->channel == 1     ? kViewerVideo
                                                : kViewerAudio;
    auto& payloads = got[as];
    if (payloads.empty()) payloads.emplace_back();
    payloads.back() += frame->payload;
  }

  UniqueFd sockets_[kOutputCount];
};

using VideoRelayRouting = VideoRelayTest;

struct Flags {
  bool udp = false, rtmp = false, mpegts = false, tcp = false, rtsp = false;
  bool transcode = false, disable_video = false, local_video = false;
};

// A chunk of video from framepump and a chunk of audio reach exactly
// the outputs that the settings select.
TEST_F(VideoRelayRouting, EachOutputGetsWhatTheSettingsSelect) {
  using Set = std::vector<Output>;
  const Set all_streaming_video = {kUdpVideo, kRtmpVideo, kMpegtsVideo, kTcpVideo, kRtspVideo};
  const Set audio_everywhere = {kViewerAudio, kUdpAudio, kRtmpAudio, kMpegtsAudio, kTcpAudio};
  const struct {
    const char* name;
    Flags flags;
    Set video;
    Set audio;
  } cases[] = {
      {"nothing enabled", {}, {kViewerVideo}, {kViewerAudio}},
      {"raw udp", {.udp = true}, {kViewerVideo, kUdpVideo}, {kViewerAudio, kUdpAudio}},
      {"rtmp", {.rtmp = true}, {kViewerVideo, kRtmpVideo}, {kViewerAudio, kRtmpAudio}},
      {"udp mpeg-ts", {.mpegts = true}, {kViewerVideo, kMpegtsVideo}, {kViewerAudio, kMpegtsAudio}},
      {"tcp mpeg-ts", {.tcp = true}, {kViewerVideo, kTcpVideo}, {kViewerAudio, kTcpAudio}},
      {"rtsp has no audio", {.rtsp = true}, {kViewerVideo, kRtspVideo}, {kViewerAudio}},
      {"local video", {.local_video = true}, {kViewerVideo, kLocalVideo}, {kViewerAudio}},
      {"everything",
       {true, true, true, true, true, false, false, true},
       {kViewerVideo, kUdpVideo, kRtmpVideo, kMpegtsVideo, kTcpVideo, kRtspVideo, kLocalVideo},
       audio_everywhere},
      {"video stream disabled: no viewer video and no local copy, audio as ever",
       {true, true, true, true, true, false, true, true},
       all_streaming_video,
       audio_everywhere},
      {"transcoding: the transcoder and the local copy only",
       {true, true, true, true, true, true, false, true},
       {kTranscoder, kLocalVideo},
       audio_everywhere},
      {"transcoding with the video stream disabled",
       {true, true, true, true, true, true, true, true},
       {kTranscoder},
       audio_everywhere},
  };
  start_bridge("127.0.0.1:7000");
  RelayOutputs outputs(viewers_);
  const auto video = chunk_of(5000, 1);  // two viewer frames
  const auto audio = chunk_of(700, 2);
  for (const auto& c : cases) {
    ConfigRecord& settings = config();
    settings.udp_enabled = c.flags.udp;
    settings.rtmp_enabled = c.flags.rtmp;
    settings.mpegts_enabled = c.flags.mpegts;
    settings.tcp_enabled = c.flags.tcp;
    settings.rtsp_enabled = c.flags.rtsp;
    settings.video_transcode_enabled = c.flags.transcode;
    settings.disable_video_stream = c.flags.disable_video;
    viewers_.set_local_video_enabled(c.flags.local_video);

    EXPECT_TRUE(video_input_.relay_chunk(video.data(), video.size())) << c.name;
    auto got = outputs.collect();
    for (int i = 0; i < kOutputCount; ++i) {
      const auto output = static_cast<Output>(i);
      const bool wanted = std::find(c.video.begin(), c.video.end(), output) != c.video.end();
      EXPECT_EQ(got[output],
                wanted ? std::vector<std::string>{text_of_bytes(video)} : std::vector<std::string>{})
          << c.name << ", video at " << kOutputNames[i];
    }
    fan_out_.fan_out_audio(audio.data(), audio.size());
    got = outputs.collect();
    for (int i = 0; i < kOutputCount; ++i) {
      const auto output = static_cast<Output>(i);
      const bool wanted = std::find(c.audio.begin(), c.audio.end(), output) != c.audio.end();
      EXPECT_EQ(got[output],
                wanted ? std::vector<std::string>{text_of_bytes(audio)} : std::vector<std::string>{})
          << c.name << ", audio at " << kOutputNames[i];
    }
  }
}

// TranscodeInput's chunks go through the fan-out whatever the transcoding
// flag says, and never back to the transcoder or to the local copy.
TEST_F(VideoRelayRouting, TranscodedVideoIsFannedOutAndNotSentBack) {
  start_bridge("127.0.0.1:7000");
  RelayOutputs outputs(viewers_);
  config().video_transcode_enabled = true;
  config().udp_enabled = true;
  config().rtmp_enabled = true;
  viewers_.set_local_video_enabled(true);
  const auto transcoded = chunk_of(10000, 3);
  fan_out_.fan_out_video(transcoded.data(), transcoded.size());
  auto got = outputs.collect();
  for (Output output : {kViewerVideo, kUdpVideo, kRtmpVideo}) {
    EXPECT_EQ(got[output], std::vector<std::string>{text_of_bytes(transcoded)}) << kOutputNames[output];
  }
  for (Output output : {kTranscoder, kLocalVideo, kOnlyDataViewer, kUdpAudio}) {
    EXPECT_TRUE(got[output].empty()) << kOutputNames[output];
  }
}

// Raw-UDP clients get video on their port and audio on the next, each entry
// in list order; entries that cannot be sent to are passed over, and one
// the kernel refuses (broadcast, from a socket not allowed to) holds up
// none behind it.
TEST_F(VideoRelayRouting, UdpClientsGetVideoOnTheirPortAndAudioOnTheNext) {
  start_bridge("127.0.0.1:7200,camera.local:7200,127.0.0.1:70000,255.255.255.255:7200,127.0.0.1:7300");
  config().udp_enabled = true;
  const UniqueFd first_video = test::udp_socket({"127.0.0.1", 7200});
  const UniqueFd first_audio = test::udp_socket({"127.0.0.1", 7201});
  const UniqueFd last_video = test::udp_socket({"127.0.0.1", 7300});
  const UniqueFd last_audio = test::udp_socket({"127.0.0.1", 7301});
  const UniqueFd cut_port = test::udp_socket({"127.0.0.1", 70000 & 0xFFFF});
  const auto video = chunk_of(1400, 4);
  const auto audio = chunk_of(300, 5);
  fan_out_.fan_out_video(video.data(), video.size());
  fan_out_.fan_out_audio(audio.data(), audio.size());
  EXPECT_EQ(test::receive(first_video.get(), kArrival), text_of_bytes(video));
  EXPECT_EQ(test::receive(last_video.get(), kArrival), text_of_bytes(video));
  EXPECT_EQ(test::receive(first_audio.get(), kArrival), text_of_bytes(audio));
  EXPECT_EQ(test::receive(last_audio.get(), kArrival), text_of_bytes(audio));
  EXPECT_EQ(test::receive(cut_port.get(), kQuiet), std::nullopt) << "port 70000 is not port 4464";
  EXPECT_EQ(udp_clients_.snapshot()->count, 5);
}

// ---------------------------------------------------------------------------
// The video watchdog on the fake clock.

class VideoWatchdogTest : public VideoRelayTest {
 protected:
  // An only-data viewer: it gets the status messages and nothing else.
  VideoWatchdogTest() {
    viewers_.register_client("127.0.0.1", test::local_port(viewer_socket_.get()), ClientSlot::kOnlyData);
  }

  void relay_one_chunk() {
    const std::uint8_t chunk[] = {1, 2, 3};
    video_input_.relay_chunk(chunk, sizeof chunk);
  }

  UniqueFd viewer_socket_ = test::udp_socket({"127.0.0.1", 0});
};

TEST_F(VideoWatchdogTest, TheLinkIsLostAfterMoreThan1000MsWithoutVideo) {
  const struct {
    const char* name;
    std::int32_t arrival;
    std::int32_t silence;
    bool lost;
  } cases[] = {
      {"at once", 5000, 0, false},
      {"after 1000 ms", 5000, 1000, false},
      {"after 1001 ms", 5000, 1001, true},
      {"after a whole status loop period", 5000, 3000, true},
      {"1000 ms across the wrap of the clock", INT_MAX - 400, 1000, false},
      {"1001 ms across the wrap of the clock", INT_MAX - 400, 1001, true},
  };
  for (const auto& c : cases) {
    clock_.set(c.arrival);
    relay_one_chunk();
    ASSERT_TRUE(watchdog_.video_connected()) << c.name;
    clock_.advance(c.silence);
    watchdog_.video_watchdog();
    EXPECT_EQ(watchdog_.video_connected(), !c.lost) << c.name;
    EXPECT_EQ(next_video_state(viewer_socket_.get()), c.lost ? 0 : 2) << c.name;
    EXPECT_EQ(hud_.video_link_up, c.lost ? 0 : 1) << c.name;
  }
}

TEST_F(VideoWatchdogTest, StartAndLossSwitchTheBoxBetweenItsStates) {
  ASSERT_TRUE(test::write_file("/proc/sys/net/ipv4/ip_forward", "1\n"));
  start_bridge();
  watchdog_.video_watchdog();
  EXPECT_EQ(next_video_state(viewer_socket_.get()), 0) << "no video yet";
  EXPECT_STREQ(hud_.video_link_text, "video disconnected");

  relay_one_chunk();
  EXPECT_EQ(hud_.video_link_up, 1);
  EXPECT_TRUE(config().camera_connected);
  EXPECT_TRUE(marker_exists());
  EXPECT_EQ(ip_forward(), "0");
  EXPECT_TRUE(test::stub_calls("killall").empty());
  clock_.advance(500);
  watchdog_.video_watchdog();
  EXPECT_EQ(next_video_state(viewer_socket_.get()), 2);
  EXPECT_STREQ(hud_.video_link_text, "");

  clock_.advance(1001);
  watchdog_.video_watchdog();
  EXPECT_EQ(next_video_state(viewer_socket_.get()), 0);
  EXPECT_STREQ(hud_.video_link_text, "video disconnected");
  EXPECT_EQ(hud_.video_link_up, 0);
  EXPECT_FALSE(config().camera_connected);
  EXPECT_FALSE(marker_exists());
  EXPECT_EQ(ip_forward(), "1");
  EXPECT_EQ(test::stub_calls("killall"),
            (std::vector<test::StubCall>{{"killall", "-q", "-INT", "clipwriter"}}));

  watchdog_.video_watchdog();
  EXPECT_EQ(next_video_state(viewer_socket_.get()), 0);
  EXPECT_EQ(test::stub_calls("killall").size(), 1u) << "the loss steps run once per loss";
}

TEST_F(VideoWatchdogTest, ReportsTheStateOnEveryPass) {
  const struct {
    const char* name;
    bool camera_disabled;
    bool video;
    const char* text;
    int state;
  } cases[] = {
      {"no video", false, false, "video disconnected", 0},
      {"video", false, true, "", 2},
      {"camera disabled, no video", true, false, "video disabled", 3},
      {"camera disabled while the link is still up", true, true, "video disabled", 3},
  };
  for (const auto& c : cases) {
    config().camera_disabled = false;
    if (c.video) relay_one_chunk();
    config().camera_disabled = c.camera_disabled;
    watchdog_.video_watchdog();
    EXPECT_EQ(next_video_state(viewer_socket_.get()), c.state) << c.name;
    EXPECT_STREQ(hud_.video_link_text, c.text) << c.name;
    clock_.advance(5000);  // the next row starts from a lost link
    config().camera_disabled = false;
    watchdog_.video_watchdog();
    next_video_state(viewer_socket_.get());
  }
}

// Datagrams that come while the camera is disabled go nowhere and keep the
// link neither up nor alive.
TEST_F(VideoWatchdogTest, VideoWhileTheCameraIsDisabledIsDropped) {
  start_bridge();
  config().rtsp_enabled = true;
  viewers_.set_local_video_enabled(true);
  const UniqueFd rtsp = test::udp_socket({"127.0.0.1", media_port::kRtspVideo});
  const UniqueFd local = test::udp_socket({"127.0.0.1", media_port::kLocalVideo});
  const std::uint8_t chunk[] = {9, 9, 9};

  config().camera_disabled = true;
  EXPECT_FALSE(video_input_.relay_chunk(chunk, sizeof chunk));
  EXPECT_FALSE(watchdog_.video_connected());
  EXPECT_EQ(test::receive(rtsp.get(), kQuiet), std::nullopt);
  EXPECT_EQ(test::receive(local.get(), kQuiet), std::nullopt);

  config().camera_disabled = false;
  EXPECT_TRUE(video_input_.relay_chunk(chunk, sizeof chunk));
  ASSERT_TRUE(test::receive(rtsp.get(), kArrival));
  config().camera_disabled = true;
  clock_.advance(900);
  EXPECT_FALSE(video_input_.relay_chunk(chunk, sizeof chunk));
  clock_.advance(200);
  watchdog_.video_watchdog();
  EXPECT_FALSE(watchdog_.video_connected()) << "the dropped datagram did not refresh the link";
  EXPECT_EQ(next_video_state(viewer_socket_.get()), 3);
}

// A video start that comes while the status loop is running the loss steps
// waits for them, so the marker file and IP forwarding end up as the state
// says. Here the loss is held inside its "rm" until the test lets it go.
TEST_F(VideoWatchdogTest, AStartDuringTheLossStepsWaitsForThem) {
  const std::string entered = test::sandbox_dir() + "/rm.entered";
  const std::string release = test::sandbox_dir() + "/rm.release";
  const std::string rm_stub = test::sandbox_dir() + "/stubs/rm";
  ASSERT_TRUE(test::write_file(rm_stub, "#!/bin/sh\n: > \"" + entered + "\"\nwhile [ ! -e \"" + release +
                                            "\" ]; do sleep 0.01; done\nexec /bin/rm \"$@\"\n"));
  std::filesystem::permissions(rm_stub, std::filesystem::perms::owner_all);

  relay_one_chunk();
  ASSERT_TRUE(marker_exists());
  clock_.advance(1001);
  std::thread loss([&] { watchdog_.video_watchdog(); });
  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(entered); }, 5s));
  std::thread start([&] { relay_one_chunk(); });
  EXPECT_FALSE(test::wait_until([&] { return load_relaxed(hud_.video_link_up) == 1; }, 300ms))
      << "the start went ahead while the loss steps ran";
  ASSERT_TRUE(test::write_file(release, ""));
  loss.join();
  start.join();

  EXPECT_TRUE(watchdog_.video_connected());
  EXPECT_EQ(hud_.video_link_up, 1);
  EXPECT_TRUE(marker_exists()) << "removed by the loss after the start had made it";
  EXPECT_EQ(ip_forward(), "0");
}

}  // namespace
}  // namespace qbx
