// The relay client on real sockets: the test plays the relay server on the
// sandbox's loopback, and the frames that remote viewers send go to a real
// command port whose handlers note what reaches them.
#include "daemon/media/relay_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/relaxed.h"
#include "common/text.h"
#include "tests/support/capturing_handlers.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 2s;

struct Datagram {
  std::string bytes;
  sockaddr_in from{};
};

std::optional<Datagram> receive_from(int fd, std::chrono::milliseconds timeout) {
  timeval wait{static_cast<time_t>(timeout.count() / 1000),
               static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  Datagram datagram;
  datagram.bytes.resize(70000);
  socklen_t length = sizeof datagram.from;
  const ssize_t got = recvfrom(fd, datagram.bytes.data(), datagram.bytes.size(), 0,
                               reinterpret_cast<sockaddr*>(&datagram.from), &length);
  if (got < 0) return std::nullopt;
  datagram.bytes.resize(static_cast<std::size_t>(got));
  return datagram;
}

void send_to(int fd, const sockaddr_in& to, std::string_view bytes) {
  sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

std::string frame(std::string_view payload) {
  return std::string("B") + std::string(kFrameHeaderSize - 1, '\0') + std::string(payload);
}

// The receiver threads run for the life of the test process, as in the
// daemon, so what they use is never torn down.
struct Box {
  explicit Box(std::uint16_t server_port) {
    ConfigRecord& config = records.config_record();
    config.server_enabled = true;
    copy_text(config.server_host, "127.0.0.1");
    config.server_port = server_port;
    copy_text(config.server_user, "box");
    copy_text(config.server_pass, "pa\"ss");
    copy_text(config.server_devid, "dev-1");
    viewers.attach_relay(relay);
    relay.attach_command_port(port);
    workers.start();
    port.start_command_port();
    relay.start_relay_client();
  }

  std::int32_t session() { return load_relaxed(records.config_record().relay_session_id); }

  HudRecord hud{};
  Records records{hud};
  test::FakeClock clock;
  ViewerLink viewers{records, clock};
  test::CapturingHandlers handlers;
  CommandWorkers workers{handlers, clock};
  CommandPort port{viewers, handlers, workers};
  RelayClient relay{records, &clock};
};

class RelayClientTest : public ::testing::Test {
 protected:
  // The box's next datagram to the server and where it came from.
  std::optional<Datagram> next() { return receive_from(server_.get(), kTimeout); }

  // One keep-alive, as the status loop sends it; gives what the server got.
  std::string keepalive() {
    box_.relay.relay_keepalive();
    const auto message = next();
    if (!message) return "(nothing)";
    box_address_ = message->from;
    return message->bytes;
  }

  void reply(std::string_view bytes) { send_to(server_.get(), box_address_, bytes); }

  UniqueFd server_ = test::udp_socket({"127.0.0.1", 0});
  Box& box_ = *new Box(test::local_port(server_.get()));
  sockaddr_in box_address_{};
};

TEST_F(RelayClientTest, AuthEveryPassUntilAuthokThenAlive) {
  const std::string auth = R"({"cmd":"auth","type":"0","user":"box","pass":"pa\"ss","devid":"dev-1"})";
  EXPECT_EQ(keepalive(), auth);
  EXPECT_EQ(keepalive(), auth);
  testing::internal::CaptureStderr();
  reply(R"({"cmd":"authok","id":"17"})");
  ASSERT_TRUE(test::wait_until([&] { return box_.session() == 17; }, kTimeout));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "client id 17\n");
  EXPECT_EQ(keepalive(), R"({"cmd":"alive","id":"17"})");

  // The parameter change clears the session: auth again on the next pass.
  store_relaxed(box_.records.config_record().relay_session_id, 0);
  EXPECT_EQ(keepalive(), auth);
}

TEST_F(RelayClientTest, EmptyAccountTextsAndADisabledServer) {
  ConfigRecord& config = box_.records.config_record();
  copy_text(config.server_user, "");
  copy_text(config.server_pass, "");
  copy_text(config.server_devid, "");
  EXPECT_EQ(keepalive(), R"({"cmd":"auth","type":"0","user":"","pass":"","devid":""})");
  // A pass while disabled sends nothing: the next datagram is the later
  // pass's.
  config.server_enabled = false;
  box_.relay.relay_keepalive();
  config.server_enabled = true;
  copy_text(config.server_user, "later");
  EXPECT_EQ(keepalive(), R"({"cmd":"auth","type":"0","user":"later","pass":"","devid":""})");
}

// Whoever sends from the server's address can send logins at will: each id
// still counts, but the line that tells it goes out a few times a second.
TEST_F(RelayClientTest, AFloodOfAuthoksLogsAFewLinesAndTheLastIdCounts) {
  constexpr int kFlood = 100;  // well within the socket's buffer
  keepalive();
  testing::internal::CaptureStderr();
  for (int id = 1; id <= kFlood; ++id) reply(R"({"cmd":"authok","id":")" + std::to_string(id) + "\"}");
  ASSERT_TRUE(test::wait_until([&] { return box_.session() == kFlood; }, kTimeout));
  box_.clock.advance(1000);
  reply(R"({"cmd":"authok","id":"17"})");
  ASSERT_TRUE(test::wait_until([&] { return box_.session() == 17; }, kTimeout));

  std::string expected;
  for (int id = 1; id <= LogLimiter::kLinesPerSecond; ++id)
    expected += "client id " + std::to_string(id) + "\n";
  expected += "(" + std::to_string(kFlood - LogLimiter::kLinesPerSecond) + " similar lines suppressed)\n";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected + "client id 17\n");
  EXPECT_EQ(keepalive(), R"({"cmd":"alive","id":"17"})");
}

TEST_F(RelayClientTest, RepliesThatAreNotTheServersChangeNothing) {
  keepalive();
  const UniqueFd stranger = test::udp_socket({"127.0.0.1", 0});
  send_to(stranger.get(), box_address_, R"({"cmd":"authok","id":"99"})");
  for (const std::string_view ignored :
       {std::string_view(R"({"cmd":"authok"})"), std::string_view(R"({"cmd":"authok","id":5})"),
        std::string_view(R"({"cmd":"other","id":"5"})"), std::string_view("{not json"), std::string_view(""),
        std::string_view("xyz")}) {
    reply(ignored);
  }
  // A last reply that counts shows that everything before it was read.
  reply(R"({"cmd":"authok","id":"3"})");
  ASSERT_TRUE(test::wait_until([&] { return box_.session() == 3; }, kTimeout));
  EXPECT_EQ(box_.handlers.json_commands(), std::vector<std::string>{});
}

TEST_F(RelayClientTest, FramesFromRemoteViewersReachTheCommandPort) {
  keepalive();
  reply(frame(std::string("\0\0", 2)).substr(0, 11));  // too short: ignored
  reply(frame(R"({"cmd":"iso","param":"100"})"));
  ASSERT_TRUE(test::wait_until([&] { return !box_.handlers.json_commands().empty(); }, kTimeout));
  EXPECT_EQ(box_.handlers.json_commands(), std::vector<std::string>{R"({"cmd":"iso","param":"100"})"});
  EXPECT_EQ(box_.hud.viewer_count, 0);

  // A frame of the header alone is a registration of the server itself,
  // answered from the command port.
  reply(frame(""));
  const auto answer = next();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->bytes, "B");
  EXPECT_EQ(ntohs(answer->from.sin_port), CommandPort::kPort);
}

TEST_F(RelayClientTest, FramesForTheServersSlotGoOutOnlyInASession) {
  keepalive();
  reply(frame(std::string("\0\0", 2)));
  ASSERT_EQ(next()->bytes, "B");
  const std::uint8_t status[] = {18, 0};
  box_.viewers.send_to_viewers(status, sizeof status, 0);
  reply(R"({"cmd":"authok","id":"65553"})");  // 0x10011: the frames carry 0x0011
  ASSERT_TRUE(test::wait_until([&] { return box_.session() == 65553; }, kTimeout));
  box_.viewers.send_to_viewers(status, sizeof status, 0);
  const auto sent = next();
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->bytes.size(), kFrameHeaderSize + 2) << "only the frame sent in the session";
  EXPECT_EQ(sent->bytes.substr(8, 2), std::string("\x11\x00", 2));
  EXPECT_EQ(sent->bytes.substr(kFrameHeaderSize), std::string("\x12\x00", 2));
  EXPECT_EQ(ntohs(sent->from.sin_port), ntohs(box_address_.sin_port)) << "from the relay client's socket";
}

TEST(RelayClient, WithoutAServerPortNothingLeavesAndNothingCanArrive) {
  Box& box = *new Box(0);
  for (int pass = 0; pass < 3; ++pass) box.relay.relay_keepalive();
  const std::uint8_t frame_bytes[kFrameHeaderSize] = {'B'};
  box.relay.send_to_relay(frame_bytes, sizeof frame_bytes);
  EXPECT_EQ(box.relay.local_port(), 0) << "a socket that sent would have a port";
}

}  // namespace
}  // namespace qbx
