// relaysim's parts: the box's messages, the viewer table with its cap and
// time-out, where the server sends each datagram, and the command line. The
// real program over real sockets is in the system test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tests/support/fake_clock.h"
#include "tools/relaysim/box_messages.h"
#include "tools/relaysim/options.h"
#include "tools/relaysim/relay_server.h"
#include "tools/relaysim/viewer_table.h"

namespace qbx::relaysim {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

constexpr std::string_view kAuth = R"({"cmd":"auth","type":"0","user":"U","pass":"P","devid":"D"})";

TEST(BoxMessages, TakesOnlyAWholeAuthOrAliveWithItsId) {
  enum class Kind { Auth, Alive, Nothing };
  struct Case {
    std::string_view name;
    std::string datagram;
    Kind kind;
    std::string alive_id;
  };
  const Case cases[] = {
      {"auth", std::string(kAuth), Kind::Auth, ""},
      {"auth with spaces", R"({ "cmd" : "auth" })", Kind::Auth, ""},
      {"alive", R"({"cmd":"alive","id":"17"})", Kind::Alive, "17"},
      {"alive with any id text", R"({"id":"x\n1","cmd":"alive"})", Kind::Alive, "x\n1"},
      {"alive with a numeric id", R"({"cmd":"alive","id":17})", Kind::Nothing, ""},
      {"alive without id", R"({"cmd":"alive"})", Kind::Nothing, ""},
      {"another command", R"({"cmd":"authok","id":"17"})", Kind::Nothing, ""},
      {"command case", R"({"cmd":"AUTH"})", Kind::Nothing, ""},
      {"no command", R"({"type":"0"})", Kind::Nothing, ""},
      {"command not text", R"({"cmd":1})", Kind::Nothing, ""},
      {"trailing zero", std::string(kAuth) + '\0', Kind::Nothing, ""},
      {"trailing text", std::string(kAuth) + "x", Kind::Nothing, ""},
      {"cut short", std::string(kAuth.substr(0, 20)), Kind::Nothing, ""},
      {"array", R"([{"cmd":"auth"}])", Kind::Nothing, ""},
      {"zero inside", std::string("{\"cmd\":\"au\0th\"}", 15), Kind::Nothing, ""},
      {"empty", "", Kind::Nothing, ""},
      {"not JSON", "hello", Kind::Nothing, ""},
      {"deep nesting", std::string(5000, '[') + std::string(5000, ']'), Kind::Nothing, ""},
  };
  for (const Case& c : cases) {
    const auto message = parse_box_message(bytes_of(c.datagram));
    switch (c.kind) {
      case Kind::Auth: EXPECT_TRUE(message && std::holds_alternative<AuthMessage>(*message)) << c.name; break;
      case Kind::Alive:
        ASSERT_TRUE(message && std::holds_alternative<AliveMessage>(*message)) << c.name;
        EXPECT_EQ(std::get<AliveMessage>(*message).id, c.alive_id) << c.name;
        break;
      case Kind::Nothing: EXPECT_FALSE(message) << c.name; break;
    }
  }
}

TEST(BoxMessages, AnswersWithTheIdAsDecimalText) {
  EXPECT_EQ(authok_message(17), R"({"cmd":"authok","id":"17"})");
  EXPECT_EQ(authok_message(4294967295u), R"({"cmd":"authok","id":"4294967295"})");
}

PeerAddress peer(std::uint16_t port) {
  return PeerAddress{0x0100007F, port};  // 127.0.0.1
}

std::vector<std::uint16_t> ports_of(const ViewerTable& table) {
  std::vector<std::uint16_t> ports;
  for (const auto& viewer : table.viewers()) ports.push_back(viewer.address.port);
  return ports;
}

std::vector<std::uint16_t> ports_of(const std::vector<PeerAddress>& peers) {
  std::vector<std::uint16_t> ports;
  for (const auto& address : peers) ports.push_back(address.port);
  return ports;
}

using Ports = std::vector<std::uint16_t>;
using Seen = ViewerTable::Seen;

TEST(ViewerTable, KeepsAtMostItsCapacityAndTakesANewViewerOnceThereIsRoom) {
  test::FakeClock clock;
  ViewerTable table(clock, 2, 1000);
  EXPECT_EQ(table.saw(peer(1)), Seen::Joined);
  EXPECT_EQ(table.saw(peer(2)), Seen::Joined);
  EXPECT_EQ(table.saw(peer(1)), Seen::Renewed);
  EXPECT_EQ(table.saw(peer(3)), Seen::Refused);
  EXPECT_EQ(table.saw(PeerAddress{0x0200007F, 1}), Seen::Refused) << "same port, other address";
  EXPECT_EQ(ports_of(table), (Ports{1, 2}));

  EXPECT_TRUE(table.forget(peer(1)));
  EXPECT_FALSE(table.forget(peer(1)));
  EXPECT_EQ(table.saw(peer(3)), Seen::Joined);
  EXPECT_EQ(ports_of(table), (Ports{2, 3}));
}

TEST(ViewerTable, ForgetsAViewerSilentForTheTimeOutAndOnlyThen) {
  test::FakeClock clock(INT32_MAX - 500);  // the time-outs hold across the clock's wrap
  ViewerTable table(clock, 4, 1000);
  table.saw(peer(1));
  clock.advance(400);
  table.saw(peer(2));
  std::vector<PeerAddress> gone;

  clock.advance(599);
  table.sweep(gone);
  EXPECT_TRUE(gone.empty());
  table.saw(peer(2));

  clock.advance(1);
  table.sweep(gone);
  EXPECT_EQ(ports_of(gone), (Ports{1}));
  EXPECT_EQ(ports_of(table), (Ports{2}));

  gone.clear();
  clock.advance(998);
  table.sweep(gone);
  EXPECT_TRUE(gone.empty()) << "renewed 999 ms ago";
  clock.advance(1);
  table.sweep(gone);
  EXPECT_EQ(ports_of(gone), (Ports{2}));
  EXPECT_TRUE(table.viewers().empty());
}

// What the server sent, in order, as the peer's port and the bytes.
class RecordingOut final : public DatagramOut {
 public:
  struct Sent {
    std::uint16_t port;
    std::string bytes;
    bool operator==(const Sent&) const = default;
  };

  bool send_to(const PeerAddress& to, std::span<const std::uint8_t> bytes) override {
    sent.push_back({to.port, std::string(bytes.begin(), bytes.end())});
    return true;
  }

  std::vector<Sent> take() { return std::exchange(sent, {}); }

  std::vector<Sent> sent;
};

using Sent = RecordingOut::Sent;

class RelayServerTest : public testing::Test {
 protected:
  void from(std::uint16_t port, std::string_view datagram) { server_.handle(bytes_of(datagram), peer(port)); }

  test::FakeClock clock_;
  RecordingOut out_;
  EventLog log_{&clock_};
  RelayServer server_{out_, clock_, log_, RelaySettings{70001, 2, 1000}};
};

const std::string kFrame = std::string("B\0\0\0\1\0\0\0\0\0\0\0", 12) + "payload";
const std::string kAuthok = R"({"cmd":"authok","id":"70001"})";

TEST_F(RelayServerTest, DropsViewerFramesUntilTheBoxIsKnownThenFollowsTheBoxsLatestAddress) {
  from(100, kFrame);
  EXPECT_TRUE(out_.take().empty());

  from(200, kAuth);
  EXPECT_EQ(out_.take(), (std::vector<Sent>{{200, kAuthok}}));
  from(100, "B1");
  from(200, kFrame);
  EXPECT_EQ(out_.take(), (std::vector<Sent>{{200, "B1"}, {100, kFrame}}));

  from(201, R"({"cmd":"alive","id":"70001"})");
  EXPECT_TRUE(out_.take().empty()) << "an alive is not answered";
  from(100, "B2");
  from(200, kFrame);  // the old address is a viewer now
  from(201, "B");
  EXPECT_EQ(out_.take(), (std::vector<Sent>{{201, "B2"}, {201, kFrame}, {100, "B"}, {200, "B"}}));

  const RelayCounts& counts = server_.counts();
  EXPECT_EQ(counts.viewers_to_box, 3);
  EXPECT_EQ(counts.box_to_viewers, 3);
  EXPECT_EQ(counts.dropped, 1);
}

TEST_F(RelayServerTest, AViewerAddressTheBoxTakesIsNoLongerAViewer) {
  from(200, kAuth);
  from(100, kFrame);
  from(101, kFrame);
  out_.take();
  from(100, kAuth);
  from(100, "B");
  EXPECT_EQ(out_.take(), (std::vector<Sent>{{100, kAuthok}, {101, "B"}}));
}

TEST_F(RelayServerTest, TheBoxsRegistrationReplyFromItsCommandPortReachesTheViewers) {
  from(200, kAuth);
  from(100, kFrame);
  out_.take();
  from(300, "B");
  EXPECT_EQ(out_.take(), (std::vector<Sent>{{100, "B"}}));
}

TEST_F(RelayServerTest, DropsTheFramesOfViewersBeyondTheCapAndIgnoresWhatIsNoFrame) {
  from(200, kAuth);
  from(100, "B1");
  from(101, "B2");
  from(102, "B3");
  out_.take();
  from(200, "B");
  EXPECT_EQ(out_.take(), (std::vector<Sent>{{100, "B"}, {101, "B"}}));

  for (const std::string& junk : {std::string(), std::string("hello"), std::string("{\"cmd\""),
                                  std::string("\0B", 2), std::string(4005, 'B')}) {
    from(100, junk);
    from(200, junk);
  }
  EXPECT_TRUE(out_.take().empty());
  EXPECT_EQ(server_.counts().ignored, 10);
  EXPECT_EQ(server_.counts().dropped, 1);

  clock_.advance(1000);
  from(102, "B3");
  EXPECT_EQ(out_.take(), (std::vector<Sent>{{200, "B3"}})) << "room once the others fell silent";
}

CommandLine parse(std::vector<std::string> args) {
  std::string program = "relaysim";
  std::vector<char*> argv = {program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(RelaysimCommandLine, TakesEachOptionWithItsDefaults) {
  const CommandLine defaults = parse({});
  ASSERT_TRUE(std::holds_alternative<Options>(defaults));
  const Options& d = std::get<Options>(defaults);
  EXPECT_EQ(d.listen_address, "0.0.0.0");
  EXPECT_EQ(d.listen_port, 4243);
  EXPECT_EQ(d.session_id, 17u);
  EXPECT_EQ(d.viewer_timeout_ms, 10000);
  EXPECT_EQ(d.max_viewers, 64u);

  const CommandLine given = parse(
      {"--listen", "127.0.0.2:0", "--id", "4294967295", "--viewer-timeout", "100", "--max-viewers", "1024"});
  ASSERT_TRUE(std::holds_alternative<Options>(given)) << std::get<UsageError>(given).message;
  const Options& o = std::get<Options>(given);
  EXPECT_EQ(o.listen_address, "127.0.0.2");
  EXPECT_EQ(o.listen_port, 0);
  EXPECT_EQ(o.session_id, 4294967295u);
  EXPECT_EQ(o.viewer_timeout_ms, 100);
  EXPECT_EQ(o.max_viewers, 1024u);
  EXPECT_TRUE(std::holds_alternative<HelpRequest>(parse({"--id", "3", "--help"})));
}

TEST(RelaysimCommandLine, RefusesBadValues) {
  const std::vector<std::string> cases[] = {
      {"--listen", "127.0.0.1"},
      {"--listen", "127.0.0.1:"},
      {"--listen", ":4243"},
      {"--listen", "127.0.0.1:65536"},
      {"--listen", "localhost:4243"},
      {"--listen", "127.0.0.1:-1"},
      {"--id", "0"},
      {"--id", "4294967296"},
      {"--id", "x"},
      {"--viewer-timeout", "99"},
      {"--viewer-timeout", "3600001"},
      {"--max-viewers", "0"},
      {"--max-viewers", "1025"},
      {"--bogus"},
      {"extra"},
      {"--id"},
  };
  for (const auto& args : cases) {
    const CommandLine line = parse(args);
    ASSERT_TRUE(std::holds_alternative<UsageError>(line)) << args[0] << " " << args.back();
    EXPECT_FALSE(std::get<UsageError>(line).message.empty()) << args[0];
  }
}

}  // namespace
}  // namespace qbx::relaysim
