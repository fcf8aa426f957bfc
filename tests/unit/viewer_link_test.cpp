// The fan-out to viewers, over real UDP sockets on loopback: each test
// viewer is a socket of its own.
#include "daemon/viewer/viewer_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::receive;
using test::udp_socket;

std::optional<test::ReceivedFrame> next_frame(int fd, std::chrono::milliseconds timeout = 1000ms) {
  const auto datagram = receive(fd, timeout);
  if (!datagram) return std::nullopt;
  auto frame = test::parse_frame(*datagram);
  EXPECT_TRUE(frame) << "a frame with its header";
  if (frame) {
    EXPECT_EQ(frame->header.substr(2, 2) + frame->header.substr(10, 2), std::string(4, '\0'))
        << "reserved bytes";
  }
  return frame;
}

class ViewerLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { viewers_.attach_socket(sender_.get()); }

  // A viewer socket registered with the link.
  UniqueFd add_viewer(std::uint8_t flags = 0) {
    UniqueFd viewer = udp_socket({"127.0.0.1", 0});
    EXPECT_TRUE(viewers_.register_client("127.0.0.1", test::local_port(viewer.get()), flags));
    return viewer;
  }

  void send(std::string_view payload, int type) {
    viewers_.send_to_viewers(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(), type);
  }

  HudRecord hud_{};
  Records records_{hud_};
  test::FakeClock clock_;
  ViewerLink viewers_{records_, clock_};
  UniqueFd sender_ = udp_socket({"127.0.0.1", 0});
};

TEST(ViewerFrame, HeaderIsLittleEndianWithTheLowBitsOfTheSession) {
  std::uint8_t frame[kMaxFrameSize];
  const std::uint8_t payload[] = {6, 1, 2};
  const auto length =
      build_viewer_frame(frame, {Channel::Audio, 0x11223344, 0xBEEF}, payload, sizeof payload);
  ASSERT_EQ(length, 15u);
  EXPECT_EQ(std::vector<std::uint8_t>(frame, frame + length),
            (std::vector<std::uint8_t>{'B', 2, 0, 0, 0x44, 0x33, 0x22, 0x11, 0xEF, 0xBE, 0, 0, 6, 1, 2}));
}

TEST_F(ViewerLinkTest, OneSequenceCounterForAllChannelsAndTheSessionInEachFrame) {
  UniqueFd viewer = add_viewer();
  records_.config_record().relay_session_id = 0x00051234;
  send("status", 0);
  send("video", 1);
  send("audio", 2);
  std::vector<std::uint8_t> channels;
  for (std::uint32_t expected = 0; expected < 3; ++expected) {
    const auto frame = next_frame(viewer.get());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->sequence, expected);
    EXPECT_EQ(frame->session, 0x1234);
    channels.push_back(frame->channel);
  }
  EXPECT_EQ(channels, (std::vector<std::uint8_t>{0, 1, 2}));
}

TEST_F(ViewerLinkTest, WithoutViewersTheSequenceStillAdvances) {
  send("lost", 0);
  send("lost too", 1);
  UniqueFd viewer = add_viewer();
  send("seen", 0);
  const auto frame = next_frame(viewer.get());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->sequence, 2u);
  EXPECT_EQ(frame->payload, "seen");
}

TEST_F(ViewerLinkTest, ALongChunkIsSplitIntoConsecutiveFullFrames) {
  UniqueFd viewer = add_viewer();
  std::string chunk(60000, '\0');
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7 + i / 251);
  send(chunk, 1);

  std::string joined;
  std::vector<std::size_t> sizes;
  for (std::uint32_t expected = 0; joined.size() < chunk.size(); ++expected) {
    const auto frame = next_frame(viewer.get());
    ASSERT_TRUE(frame) << "frame " << expected;
    EXPECT_EQ(frame->sequence, expected);
    EXPECT_EQ(frame->channel, 1);
    sizes.push_back(frame->payload.size());
    joined += frame->payload;
  }
  EXPECT_EQ(joined, chunk);
  EXPECT_EQ(sizes.size(), 16u);
  EXPECT_EQ(sizes.front(), kMaxFramePayload);
  EXPECT_EQ(sizes.back(), 60000 - 15 * kMaxFramePayload);
}

TEST_F(ViewerLinkTest, AStatusMessageTooLongForOneFrameIsDroppedWhole) {
  UniqueFd viewer = add_viewer();
  send(std::string(kMaxFramePayload + 1, '{'), 0);
  send(std::string(kMaxFramePayload, '{'), 0);
  const auto frame = next_frame(viewer.get());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload.size(), kMaxFramePayload);
  EXPECT_EQ(frame->sequence, 0u) << "the dropped message took no sequence number";
}

TEST_F(ViewerLinkTest, ViewersBehindARefusedOrUnreadableAddressStillGetEveryFrame) {
  // Broadcast without SO_BROADCAST: the kernel refuses the send.
  ASSERT_TRUE(viewers_.register_client("255.255.255.255", 9, 0));
  UniqueFd first = add_viewer();
  ASSERT_TRUE(viewers_.register_client("not an address", 9, 0));
  UniqueFd second = add_viewer();
  send(std::string(2 * kMaxFramePayload + 5, 'v'), 1);
  for (const int viewer : {first.get(), second.get()}) {
    for (std::uint32_t expected = 0; expected < 3; ++expected) {
      const auto frame = next_frame(viewer);
      ASSERT_TRUE(frame) << "frame " << expected;
      EXPECT_EQ(frame->sequence, expected);
    }
  }
}

TEST_F(ViewerLinkTest, OnlyDataViewersGetChannelZeroOnly) {
  UniqueFd data_only = add_viewer(ClientSlot::kOnlyData);
  send("video", 1);
  send("audio", 2);
  send("status", 0);
  const auto frame = next_frame(data_only.get());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->channel, 0);
  EXPECT_EQ(frame->payload, "status");
}

TEST_F(ViewerLinkTest, ReRegisteringChangesTheOnlyDataFlag) {
  UniqueFd viewer = add_viewer(ClientSlot::kOnlyData);
  EXPECT_FALSE(viewers_.register_client("127.0.0.1", test::local_port(viewer.get()), 0));
  send("video", 1);
  const auto frame = next_frame(viewer.get());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->channel, 1);
}

TEST_F(ViewerLinkTest, TheRelayServerSlotGetsNothingDirectly) {
  UniqueFd relay_server = add_viewer();
  copy_text(records_.config_record().server_host, "127.0.0.1");
  records_.config_record().server_port = test::local_port(relay_server.get());
  UniqueFd viewer = add_viewer();
  for (const std::int32_t session : {0, 7}) {
    records_.config_record().relay_session_id = session;
    send("status", 0);
    EXPECT_TRUE(next_frame(viewer.get())) << "session " << session;
    EXPECT_FALSE(next_frame(relay_server.get(), 100ms)) << "session " << session;
  }
}

TEST_F(ViewerLinkTest, StatusShortcutsBuildSevenBytes) {
  UniqueFd viewer = add_viewer();
  viewers_.send_status7(6, 1, 2, 3, 4, 5, 6);
  viewers_.send_status7w(0, 0x1234, 0xFFFE, 0x0100);
  EXPECT_EQ(next_frame(viewer.get())->payload, std::string("\x06\x01\x02\x03\x04\x05\x06", 7));
  EXPECT_EQ(next_frame(viewer.get())->payload, std::string("\x00\x34\x12\xFE\xFF\x00\x01", 7));
}

TEST_F(ViewerLinkTest, SweepDropsSilentViewersAndPublishesTheCount) {
  UniqueFd early = add_viewer();
  clock_.advance(3000);
  UniqueFd late = add_viewer();
  clock_.advance(2000);
  viewers_.sweep_clients();
  EXPECT_EQ(hud_.viewer_count, 2) << "5000 ms of silence is still allowed";
  clock_.advance(1);
  viewers_.sweep_clients();
  EXPECT_EQ(hud_.viewer_count, 1);
  send("after sweep", 0);
  EXPECT_FALSE(next_frame(early.get(), 100ms));
  EXPECT_TRUE(next_frame(late.get()));
}

TEST(ClientRegistry, TakesTenViewersRefreshesKnownOnesAndFreesSlots) {
  ClientRegistry registry;
  for (int port = 1; port <= 10; ++port) EXPECT_TRUE(registry.register_client("10.0.0.1", port, 0, 0));
  EXPECT_FALSE(registry.register_client("10.0.0.2", 1, 0, 0)) << "the eleventh is refused";
  EXPECT_FALSE(registry.register_client("10.0.0.1", 5, 1, 100)) << "a known viewer is refreshed";
  EXPECT_EQ(registry.slots()[4].last_seen, 100);
  EXPECT_EQ(registry.slots()[4].flags, 1);
  EXPECT_TRUE(registry.unregister_client("10.0.0.1", 3));
  EXPECT_FALSE(registry.unregister_client("10.0.0.1", 3));
  EXPECT_EQ(registry.slots()[2].port, 0);
  EXPECT_TRUE(registry.register_client("10.0.0.2", 1, 0, 0)) << "the freed slot is taken again";
  EXPECT_STREQ(registry.slots()[2].address, "10.0.0.2");
}

TEST(ClientRegistry, SweepComparesAcrossTheClockWrap) {
  ClientRegistry registry;
  registry.register_client("10.0.0.1", 1, 0, 0x7FFFF000);
  EXPECT_EQ(registry.sweep(elapsed_ms(0x7FFFF000, -4000)), 1);
  EXPECT_EQ(registry.sweep(elapsed_ms(0x7FFFF000, -5001)), 0);
}

}  // namespace
}  // namespace qbx
