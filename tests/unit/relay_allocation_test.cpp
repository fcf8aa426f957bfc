// The video and audio relay allocates nothing per chunk or datagram: its
// receivers and the fan-out threads keep buffers made once. The relay runs
// here as in the daemon, its three receiver threads on the real loopback
// ports, with every output on: viewers on loopback (one GSO message per
// chunk), one behind the camera rig's veth (frames one by one), the relay
// server's slot, raw-UDP clients, the streaming ports and the local copy.
// Every allocation of the process is counted, on any thread.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "common/clock.h"
#include "common/text.h"
#include "daemon/media/loopback_udp.h"
#include "daemon/media/media_ports.h"
#include "daemon/media/media_relay.h"
#include "daemon/state/camera_presence.h"
#include "daemon/viewer/viewer_link.h"
#include "tests/support/sandbox.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void note_allocation() {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Every allocation, operator new's included, goes through the allocator
// of the C library or, in a sanitizer's build, through the sanitizer's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime has it; GCC ships no header for it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*on_malloc)(const volatile void*, std::size_t),
                                                         void (*on_free)(const volatile void*));
namespace {
const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, std::size_t) { note_allocation(); }, [](const volatile void*) {});
}  // namespace
#else
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) {
  note_allocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  note_allocation();
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
  note_allocation();
  return __libc_realloc(block, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  note_allocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  note_allocation();
  *block = __libc_memalign(alignment, size);
  return *block != nullptr ? 0 : ENOMEM;
}
}
#endif

namespace qbx {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kChunkRounds = 200;
constexpr auto kRoundTimeout = 10s;

class CountingRelayServer final : public RelayLink {
 public:
  void send_to_relay(const std::uint8_t*, std::size_t) override { frames.fetch_add(1); }
  std::atomic<long> frames{0};
};

// The daemon's parts that the relay uses.
struct Daemon {
  HudRecord hud{};
  Records records{hud};
  CameraPresence presence{records};
  SystemClock clock;
  ViewerLink viewers{records, clock};
  CountingRelayServer relay_server;
  MediaRelay relay{records, presence, viewers, clock};
};

// The outputs, drained without allocating: counts only.
class Outputs {
 public:
  static constexpr std::size_t kMax = 24;

  // Index of the new output.
  std::size_t add(UniqueFd socket) {
    EXPECT_TRUE(socket);
    const int bytes = 8 << 20;
    setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
    watched_[count_] = {socket.get(), POLLIN, 0};
    sockets_[count_] = std::move(socket);
    return count_++;
  }
  int fd(std::size_t output) const { return sockets_[output].get(); }
  long received(std::size_t output) const { return received_[output]; }

  // Takes in what comes until output `a` has `at_least_a` datagrams, and so
  // on for b and c; false on time-out.
  bool drain_until(std::size_t a, long at_least_a, std::size_t b, long at_least_b, std::size_t c,
                   long at_least_c) {
    const auto deadline = Clock::now() + kRoundTimeout;
    while (received_[a] < at_least_a || received_[b] < at_least_b || received_[c] < at_least_c) {
      if (Clock::now() > deadline) return false;
      if (poll(watched_.data(), count_, 100) <= 0) continue;
      for (std::size_t i = 0; i < count_; ++i) {
        if ((watched_[i].revents & POLLIN) == 0) continue;
        while (recv(watched_[i].fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT) >= 0) ++received_[i];
      }
    }
    return true;
  }

 private:
  std::array<UniqueFd, kMax> sockets_;
  std::array<pollfd, kMax> watched_{};
  std::array<long, kMax> received_{};
  std::array<char, 65536> buffer_{};
  std::size_t count_ = 0;
};

TEST(RelayAllocations, TheRelayAllocatesNothingPerChunkOrDatagram) {
  counting = true;
  ::operator delete(::operator new(16));
  counting = false;
  ASSERT_GT(allocations.exchange(0), 0) << "the counting does not count";

  test::CameraRig rig;
  ASSERT_TRUE(rig.ready());
  // As in the daemon, the relay and what it uses live as long as the
  // process: its receiver threads are never joined.
  static Daemon* const daemon = new Daemon;
  ViewerLink& viewers = daemon->viewers;
  CountingRelayServer& relay_server = daemon->relay_server;
  MediaRelay& relay = daemon->relay;
  Records& records = daemon->records;

  const UniqueFd viewer_socket = test::udp_socket({"0.0.0.0", 0});
  viewers.attach_socket(viewer_socket.get());
  viewers.attach_relay(relay_server);
  ConfigRecord& config = records.config_record();
  config.udp_enabled = true;
  config.rtmp_enabled = true;
  config.mpegts_enabled = true;
  config.tcp_enabled = true;
  config.rtsp_enabled = true;
  config.relay_session_id = 77;
  copy_text(config.server_host, "127.0.0.1");
  config.server_port = 9;
  copy_text(config.udp_clients, "127.0.0.1:7000,127.0.0.1:7002");
  viewers.set_local_video_enabled(true);

  Outputs outputs;
  std::vector<std::size_t> loopback_viewers;
  for (int i = 0; i < 7; ++i) {
    loopback_viewers.push_back(outputs.add(test::udp_socket({"127.0.0.1", 0})));
    viewers.register_client("127.0.0.1", test::local_port(outputs.fd(loopback_viewers.back())), 0);
  }
  const std::size_t veth_viewer = outputs.add(rig.udp_socket_in_camera({test::kCameraControlAddress, 0}));
  viewers.register_client(test::kCameraControlAddress, test::local_port(outputs.fd(veth_viewer)), 0);
  viewers.register_client("127.0.0.1", 9, 0);  // the relay server
  const std::size_t only_data = outputs.add(test::udp_socket({"127.0.0.1", 0}));
  viewers.register_client("127.0.0.1", test::local_port(outputs.fd(only_data)), ClientSlot::kOnlyData);
  for (const std::uint16_t port : std::initializer_list<std::uint16_t>{
           7000, 7001, 7002, 7003, media_port::kRtmpVideo, media_port::kMpegtsVideo, media_port::kTcpVideo,
           media_port::kRtmpAudio, media_port::kMpegtsAudio}) {
    outputs.add(test::udp_socket({"127.0.0.1", port}));
  }
  const std::size_t last_video = outputs.add(test::udp_socket({"127.0.0.1", media_port::kRtspVideo}));
  const std::size_t last_audio = outputs.add(test::udp_socket({"127.0.0.1", media_port::kTcpAudio}));
  const std::size_t local_video = outputs.add(test::udp_socket({"127.0.0.1", media_port::kLocalVideo}));

  relay.start_video_bridge();
  relay.start_transcode_input();
  relay.start_audio_source();
  relay.start_video_source();

  // The largest chunk of each input, several frames each.
  const std::vector<std::uint8_t> video(media_port::kMaxVideoChunk, 1);
  const std::vector<std::uint8_t> transcoded(media_port::kMaxTranscodedChunk, 2);
  const std::vector<std::uint8_t> audio(media_port::kMaxAudioChunk, 3);
  const sockaddr_in video_in = loopback_address(media_port::kVideoIn);
  const sockaddr_in transcoded_in = loopback_address(media_port::kTranscodedIn);
  const sockaddr_in audio_in = loopback_address(media_port::kAudioIn);
  const UniqueFd sender = test::udp_socket({"127.0.0.1", 0});
  const auto send_to = [&](const std::vector<std::uint8_t>& chunk, const sockaddr_in& to) {
    sendto(sender.get(), chunk.data(), chunk.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  };
  // One chunk of each input, then until the last output of each has it.
  // The first round is the warm-up: the video link comes up (its start
  // steps run shell commands) and each thread makes its buffers.
  const auto round = [&](long n) {
    send_to(video, video_in);
    send_to(transcoded, transcoded_in);
    send_to(audio, audio_in);
    return outputs.drain_until(local_video, n, last_video, 2 * n, last_audio, n);
  };
  ASSERT_TRUE(round(1)) << "the warm-up chunks did not come through";

  counting = true;
  long rounds = 1;
  while (rounds <= kChunkRounds && round(rounds + 1)) ++rounds;
  counting = false;
  ASSERT_EQ(rounds, kChunkRounds + 1) << "the chunks stopped coming through";
  EXPECT_EQ(allocations.load(), 0) << "allocations while " << kChunkRounds
                                   << " rounds of chunks were relayed";

  // Every output had its share, on either route to a viewer.
  const long frames_per_round = 16 + 3 + 8;
  ASSERT_TRUE(outputs.drain_until(veth_viewer, frames_per_round * rounds, loopback_viewers.back(),
                                  frames_per_round * rounds, local_video, rounds));
  EXPECT_EQ(outputs.received(veth_viewer), frames_per_round * rounds);
  EXPECT_EQ(outputs.received(loopback_viewers.front()), frames_per_round * rounds);
  EXPECT_EQ(relay_server.frames.load(), frames_per_round * rounds);
}

}  // namespace
}  // namespace qbx
