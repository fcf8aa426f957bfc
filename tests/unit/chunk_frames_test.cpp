// Chunks longer than one frame, to viewers on two kinds of route: loopback,
// which takes a chunk's frames as one GSO message, and the camera rig's
// veth with its MTU of 1500, which refuses such a message (the kernel
// cannot fragment its segments) and so gets the frames one by one. Both
// must see the same datagrams.
#include "daemon/viewer/chunk_frames.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/text.h"
#include "daemon/viewer/viewer_link.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;

constexpr auto kArrival = 2s;
constexpr auto kQuiet = 150ms;
constexpr const char* kRigViewerAddress = test::kCameraControlAddress;

std::string chunk_of(std::size_t size, std::uint8_t seed) {
  std::string chunk(size, '\0');
  for (std::size_t i = 0; i < size; ++i) chunk[i] = static_cast<char>(seed + i * 13 + i / 256);
  return chunk;
}

const std::uint8_t* bytes_of(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The frames that carry `chunk`, numbered from `sequence` on, as the viewer
// frame format builds them one by one.
std::vector<std::string> frames_of(const std::string& chunk, Channel channel, std::uint32_t& sequence,
                                   std::uint16_t session) {
  std::vector<std::string> frames;
  for (std::size_t offset = 0; offset < chunk.size(); offset += kMaxFramePayload) {
    std::uint8_t frame[kMaxFrameSize];
    const std::size_t n = std::min(kMaxFramePayload, chunk.size() - offset);
    const std::size_t size =
        build_viewer_frame(frame, {channel, sequence++, session}, bytes_of(chunk) + offset, n);
    frames.emplace_back(reinterpret_cast<const char*>(frame), size);
  }
  return frames;
}

// A viewer's socket with room for every frame a test sends it.
UniqueFd roomy(UniqueFd socket) {
  const int bytes = 8 << 20;
  if (socket) setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
  return socket;
}

sockaddr_in address_of(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return address;
}

// Sequence number and size, for a failure message.
std::string frame_summary(const std::string& frame) {
  const auto parsed = test::parse_frame(frame);
  return parsed
             ? "sequence " + std::to_string(parsed->sequence) + ", " + std::to_string(frame.size()) + " bytes"
             : "no frame";
}

// Whether a viewer got exactly the expected frames; a mismatch is named.
::testing::AssertionResult same_frames(const std::vector<std::string>& got,
                                       const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
    if (got[i] != expected[i]) {
      return ::testing::AssertionFailure() << "datagram " << i << ": " << frame_summary(got[i])
                                           << " instead of " << frame_summary(expected[i]);
    }
  }
  if (got.size() != expected.size()) {
    return ::testing::AssertionFailure() << got.size() << " datagrams instead of " << expected.size();
  }
  return ::testing::AssertionSuccess();
}

// `count` datagrams, then nothing more for kQuiet.
std::vector<std::string> datagrams(int fd, std::size_t count) {
  std::vector<std::string> got;
  while (got.size() < count) {
    auto datagram = test::receive(fd, kArrival);
    if (!datagram) break;
    got.push_back(std::move(*datagram));
  }
  if (auto extra = test::receive(fd, kQuiet)) got.push_back(std::move(*extra));
  return got;
}

class CapturingRelay final : public RelayLink {
 public:
  void send_to_relay(const std::uint8_t* datagram, std::size_t length) override {
    frames.emplace_back(reinterpret_cast<const char*>(datagram), length);
  }
  std::vector<std::string> frames;
};

class ChunkRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig_.ready()); }

  UniqueFd loopback_viewer() const { return roomy(test::udp_socket({"127.0.0.1", 0})); }
  UniqueFd rig_viewer() const { return roomy(rig_.udp_socket_in_camera({kRigViewerAddress, 0})); }

  test::CameraRig rig_;
  // Not bound to loopback, so that it can reach the rig.
  UniqueFd sender_ = test::udp_socket({"0.0.0.0", 0});
};

TEST_F(ChunkRoutesTest, ViewersOnEitherRouteGetTheSameFramesAsTheRelayServer) {
  HudRecord hud{};
  Records records{hud};
  test::FakeClock clock;
  ViewerLink viewers{records, clock};
  CapturingRelay relay;
  viewers.attach_socket(sender_.get());
  viewers.attach_relay(relay);
  constexpr std::uint16_t kSession = 0x2345;
  records.config_record().relay_session_id = 0x10000 | kSession;
  copy_text(records.config_record().server_host, "127.0.0.1");
  records.config_record().server_port = 9;

  // Slots in this order: a refused route between two that take GSO, so
  // that a batch to all of them breaks off in the middle.
  const UniqueFd first = loopback_viewer();
  const UniqueFd behind_veth = rig_viewer();
  const UniqueFd last = loopback_viewer();
  ASSERT_TRUE(first && behind_veth && last);
  ASSERT_TRUE(viewers.register_client("127.0.0.1", test::local_port(first.get()), 0));
  ASSERT_TRUE(viewers.register_client(kRigViewerAddress, test::local_port(behind_veth.get()), 0));
  ASSERT_TRUE(viewers.register_client("127.0.0.1", test::local_port(last.get()), 0));
  ASSERT_TRUE(viewers.register_client("127.0.0.1", 9, 0));  // the relay server

  const struct {
    const char* name;
    std::size_t size;
    Channel channel;
  } chunks[] = {
      {"two frames, the second of one byte", kMaxFramePayload + 1, Channel::Video},
      {"two full frames", 2 * kMaxFramePayload, Channel::Video},
      {"the largest transcoded chunk", 10000, Channel::Video},
      {"the largest audio chunk", 30000, Channel::Audio},
      {"the largest video chunk", 60000, Channel::Video},
      {"one frame", 1400, Channel::Video},
      {"a full layout", ChunkFrames::kMaxPayload, Channel::Video},
      {"one byte more than a layout", ChunkFrames::kMaxPayload + 1, Channel::Audio},
      {"more than one message can carry", 100000, Channel::Video},
      {"the largest video chunk again", 60000, Channel::Video},
  };
  std::vector<std::string> expected;
  std::uint32_t sequence = 0;
  for (const auto& c : chunks) {
    const std::string chunk = chunk_of(c.size, static_cast<std::uint8_t>(c.size));
    viewers.send_to_viewers(bytes_of(chunk), chunk.size(), static_cast<int>(c.channel));
    for (std::string& frame : frames_of(chunk, c.channel, sequence, kSession))
      expected.push_back(std::move(frame));
  }

  EXPECT_TRUE(same_frames(relay.frames, expected)) << "the relay server";
  const struct {
    const char* name;
    int fd;
  } routes[] = {
      {"loopback before", first.get()}, {"veth", behind_veth.get()}, {"loopback after", last.get()}};
  for (const auto& route : routes) {
    EXPECT_TRUE(same_frames(datagrams(route.fd, expected.size()), expected)) << route.name;
  }
}

// The refusal is learnt from the first chunk and kept for the slot, and only
// for it; every frame still reaches the viewer behind the refusing route.
TEST_F(ChunkRoutesTest, ARefusingRouteIsRememberedForItsSlotAndItsViewerMissesNothing) {
  const UniqueFd on_loopback = loopback_viewer();
  const UniqueFd behind_veth = rig_viewer();
  ASSERT_TRUE(on_loopback && behind_veth);
  const ViewerDestination loopback{0, address_of(on_loopback.get())};
  const ViewerDestination veth{1, address_of(behind_veth.get())};
  const ViewerDestination both[] = {veth, loopback};
  ChunkFrames frames;
  GsoRefusals refusals;

  std::vector<std::string> expected;
  std::uint32_t sequence = 7;
  for (int round = 0; round < 3; ++round) {
    const std::string chunk = chunk_of(20000 + 1000 * static_cast<std::size_t>(round), 3);
    frames.lay_out(bytes_of(chunk), chunk.size(), Channel::Video, sequence, 0);
    for (std::string& frame : frames_of(chunk, Channel::Video, sequence, 0))
      expected.push_back(std::move(frame));
    frames.send(sender_.get(), both, refusals);
    EXPECT_TRUE(refusals.refused(veth)) << "round " << round;
    EXPECT_FALSE(refusals.refused(loopback)) << "round " << round;
  }
  EXPECT_TRUE(same_frames(datagrams(behind_veth.get(), expected.size()), expected)) << "veth";
  EXPECT_TRUE(same_frames(datagrams(on_loopback.get(), expected.size()), expected)) << "loopback";

  EXPECT_FALSE(refusals.refused({veth.slot, loopback.to})) << "a new viewer in the slot starts afresh";
  EXPECT_FALSE(refusals.refused({loopback.slot, veth.to})) << "the refusal belongs to the slot";
}

}  // namespace
}  // namespace qbx
