// relaysim, the real program, on loopback: test sockets play the box (auth,
// alive, frames) and remote viewers; and qbxview --relay reaching a box
// through it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Process;

// kTimeout bounds every wait; kRetry is how long each send in authenticate and join waits for an
// answer before it sends again.
constexpr auto kTimeout = 10s;
constexpr auto kRetry = 200ms;
// start_relay listens on this port, Peer::send always sends to it, and datagrams from the server
// are checked to come from it.
constexpr std::uint16_t kRelayPort = 4243;
const test::Endpoint kRelay{"127.0.0.1", kRelayPort};
constexpr std::uint32_t kSessionId = 70001;  // more than 16 bits: the box keeps the low ones
const std::string kAuth = R"({"cmd":"auth","type":"0","user":"U","pass":"P","devid":"D"})";
// The id in kAuthok is kSessionId in decimal, matching the --id that start_relay passes.
const std::string kAuthok = R"({"cmd":"authok","id":"70001"})";

// A viewer frame: 'B', channel, 0, 0, the sequence number and the session id
// (little-endian), 0, 0, then the payload.
std::string frame(int channel, std::uint32_t sequence, std::string_view payload,
                  std::uint16_t session = static_cast<std::uint16_t>(kSessionId)) {
  // The header is 12 bytes and sequence_of reads the same layout. Example: frame(0, 1, "one")
  // gives 'B', 0, 0, 0, then 1, 0, 0, 0, then 0x71, 0x11, 0, 0, then "one", since the default
  // session is 70001 cut to 16 bits, 4465 or 0x1171.
  std::string header = {'B', static_cast<char>(channel), 0, 0};
  for (int i = 0; i < 4; ++i) header += static_cast<char>(sequence >> (8 * i));
  header += {static_cast<char>(session), static_cast<char>(session >> 8), 0, 0};
  return header + std::string(payload);
}

std::string from_viewer(std::string_view payload) {
  // Frames from viewers carry channel 0, sequence 0 and session 0, unlike the box's frames, which
  // carry the default session.
  return frame(0, 0, payload, 0);
}

// The tests expect the box to receive these payloads byte for byte as the viewer sent them.
const std::string kRegistration = from_viewer(std::string{0, 0});
const std::string kUnregistration = from_viewer(std::string{1});

std::optional<std::uint32_t> sequence_of(const std::string& datagram) {
  // Anything shorter than the 12-byte header or not starting with 'B' has no sequence; otherwise
  // bytes 4 to 7 are read little-endian.
  if (datagram.size() < 12 || datagram[0] != 'B') return std::nullopt;
  std::uint32_t sequence = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    sequence |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(datagram[4 + i])) << (8 * i);
  }
  return sequence;
}

struct Datagram {
  std::string bytes;
  // The sender's port in host order, used to check that answers come from kRelayPort.
  std::uint16_t from_port = 0;
};

// A UDP socket on loopback that sends to the relay server and tells who sent
// each datagram it gets: the box's socket or a remote viewer's.
class Peer {
 public:
  // Binding to port 0 lets the kernel pick a free port, so each Peer is a distinct address to the
  // server.
  Peer() : socket_(test::udp_socket({"127.0.0.1", 0})) {}

  void send(std::string_view bytes) const { test::send_datagram(socket_.get(), kRelay, bytes); }

  std::optional<Datagram> receive(std::chrono::milliseconds timeout) const {
    pollfd entry{socket_.get(), POLLIN, 0};
    // poll returns 1 only when the socket is readable; 0 on timeout and -1 on error both give
    // nullopt. A zero timeout checks without waiting, which drain relies on.
    if (poll(&entry, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
    // 65536 bytes holds any UDP datagram, so recvfrom never truncates one.
    std::string bytes(65536, '\0');
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t size =
        recvfrom(socket_.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (size < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(size));
    return Datagram{bytes, ntohs(from.sin_port)};
  }

  // Everything that came before `expected`, or nothing if it did not come.
  std::optional<std::vector<Datagram>> receive_until(const std::string& expected,
                                                     std::chrono::milliseconds timeout) const {
    std::vector<Datagram> before;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      // The remaining time is recomputed each round so the deadline holds across many datagrams;
      // ceil turns a remainder below 1 ms into 1 ms rather than a zero-wait poll.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      auto datagram = receive(left);
      if (!datagram) break;
      // The expected datagram is not part of the result, so an immediate match gives an empty
      // vector, while a timeout or a run of non-matching datagrams gives nullopt.
      if (datagram->bytes == expected) return before;
      before.push_back(std::move(*datagram));
    }
    return std::nullopt;
  }

  bool wait_for(const std::string& expected, std::chrono::milliseconds timeout) const {
    return receive_until(expected, timeout).has_value();
  }

  // What has arrived by now.
  std::vector<Datagram> drain() const {
    // Zero-wait receives repeat until the socket has nothing queued.
    std::vector<Datagram> arrived;
    while (auto datagram = receive(0ms)) arrived.push_back(std::move(*datagram));
    return arrived;
  }

 private:
  UniqueFd socket_;
};

Process start_relay(const std::vector<std::string>& options = {}) {
  // Every relay listens on the address kRelay names and gets kSessionId as its --id; extra options
  // go after these.
  std::vector<std::string> argv = {test::bin_path("relaysim"), "--listen", "127.0.0.1:4243", "--id",
                                   std::to_string(kSessionId)};
  argv.insert(argv.end(), options.begin(), options.end());
  return Process(argv);
}

// The box's auth, again until the answer comes, as the box sends it every few
// seconds (the server may not listen yet).
std::optional<Datagram> authenticate(const Peer& box) {
  // Any datagram the box receives counts as the answer; if none comes before kTimeout, answer
  // stays nullopt.
  std::optional<Datagram> answer;
  test::wait_until(
      [&] {
        box.send(kAuth);
        answer = box.receive(kRetry);
        return answer.has_value();
      },
      kTimeout);
  return answer;
}

// A viewer's frame, again until it reaches the box: from then on the server
// knows the viewer.
bool join(const Peer& viewer, const Peer& box, const std::string& frame_to_box) {
  // Each round resends the frame, so the box may still get late copies from earlier rounds; the
  // tests below therefore accept extra registrations ahead of a command.
  return test::wait_until(
      [&] {
        viewer.send(frame_to_box);
        return box.wait_for(frame_to_box, kRetry);
      },
      kTimeout);
}

// The summary line with the given counts and any count of frames to the box.
bool is_summary(const std::string& line, int box_to_viewers, int ignored) {
  // Example: is_summary(line, 8, 0) accepts "summary: box_to_viewers=8 viewers_to_box=5 ignored=0
  // dropped=0\n" with any digits for viewers_to_box, since join may send a frame more than once.
  const std::string head = "summary: box_to_viewers=" + std::to_string(box_to_viewers) + " viewers_to_box=";
  const std::string tail = " ignored=" + std::to_string(ignored) + " dropped=0\n";
  // The strict length check rejects a line whose count is empty.
  if (line.size() <= head.size() + tail.size() || !line.starts_with(head) || !line.ends_with(tail))
    return false;
  const std::string count = line.substr(head.size(), line.size() - head.size() - tail.size());
  return std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string summary_of(const Process& relay) {
  const std::string output = relay.output();
  // rfind takes the last summary line; if none is found the result is "", which is_summary
  // rejects.
  const std::size_t at = output.rfind("summary: ");
  return at == std::string::npos ? "" : output.substr(at);
}

TEST(RelaysimSystem, AnswersTheAuthToItsSenderAndFollowsTheBoxToItsLatestAddress) {
  Process relay = start_relay();
  Peer box;
  const auto answer = authenticate(box);
  ASSERT_TRUE(answer) << relay.output() << relay.errors();
  EXPECT_EQ(answer->bytes, kAuthok);
  // The answer must come from the listening port itself.
  EXPECT_EQ(answer->from_port, kRelayPort);

  Peer viewer;
  ASSERT_TRUE(join(viewer, box, kRegistration)) << relay.output();

  // The box's socket changed; its next alive tells the server.
  Peer moved_box;
  const std::string command = from_viewer(R"({"cmd":"configrequest"})");
  EXPECT_TRUE(test::wait_until(
      [&] {
        // The alive comes from a new socket with the session id; the round repeats until a viewer
        // command reaches that socket, which shows the server now sends the box's traffic there.
        moved_box.send(R"({"cmd":"alive","id":"70001"})");
        viewer.send(command);
        return moved_box.wait_for(command, kRetry);
      },
      kTimeout))
      << relay.output();
  // A bare "B" from the new socket must reach the viewer, so the server also takes the box's
  // frames from its latest address.
  const std::string reply = "B";
  moved_box.send(reply);
  EXPECT_TRUE(viewer.wait_for(reply, kTimeout)) << relay.output();
}

TEST(RelaysimSystem, PassesEveryFrameUnchangedBetweenTheBoxAndEachViewer) {
  Process relay = start_relay();
  Peer box;
  ASSERT_TRUE(authenticate(box)) << relay.output() << relay.errors();
  const Peer viewers[2];
  // Both viewers must be known to the server before the box sends, or they would miss frames.
  const std::string registrations[2] = {kRegistration, from_viewer(std::string{0, 1})};
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(join(viewers[i], box, registrations[i])) << "viewer " << i;

  // 3992 payload bytes plus the 12-byte header make a 4004-byte datagram; i * 7 cut to a char
  // makes the content vary.
  std::string largest(3992, '\0');
  for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<char>(i * 7);
  // A bare "B", a short payload, the large one and an empty payload on channels 0 to 2; each
  // viewer must get all four in this order, byte for byte.
  const std::string from_box[] = {"B", frame(0, 41, std::string{11, 0, 21, 12, 0, 0, 0}),
                                  frame(1, 42, largest), frame(2, 43, "")};
  for (const auto& datagram : from_box) box.send(datagram);
  for (const Peer& viewer : viewers) {
    for (const auto& datagram : from_box) {
      // The viewers read only after every box frame was sent, so each socket already holds its
      // four copies.
      const auto received = viewer.receive(kTimeout);
      ASSERT_TRUE(received) << relay.output();
      EXPECT_EQ(received->bytes, datagram) << "in order and unchanged";
      EXPECT_EQ(received->from_port, kRelayPort);
    }
  }

  // The box sees the server as its one viewer.
  const std::string commands[] = {from_viewer(R"({"cmd":"camera","param":"mode","value1":"video"})"),
                                  from_viewer(std::string{5, 1, '\xD4', '\xFE', '\xC8', 0, 0, 0})};
  // Each viewer sends one command; before each, the box may only have seen registrations,
  // including late retries from join.
  for (int i = 0; i < 2; ++i) viewers[i].send(commands[i]);
  for (const auto& command : commands) {
    const auto before = box.receive_until(command, kTimeout);
    ASSERT_TRUE(before) << relay.output();
    for (const Datagram& earlier : *before) {
      EXPECT_TRUE(earlier.bytes == registrations[0] || earlier.bytes == registrations[1]) << earlier.bytes;
    }
  }

  relay.signal(SIGTERM);
  EXPECT_EQ(relay.wait_exit(kTimeout), 0);
  // box_to_viewers=8 is four frames times two viewers, and ignored=0 means no datagram here was
  // refused.
  EXPECT_TRUE(is_summary(summary_of(relay), 8, 0)) << relay.output();
}

TEST(RelaysimSystem, ForgetsAViewerThatFellSilent) {
  // The loop below gives the server 20 s to drop the silent viewer under this --viewer-timeout.
  Process relay = start_relay({"--viewer-timeout", "2000"});
  Peer box;
  ASSERT_TRUE(authenticate(box)) << relay.output() << relay.errors();
  Peer staying;
  Peer silent;
  ASSERT_TRUE(join(staying, box, kRegistration));
  ASSERT_TRUE(join(silent, box, kRegistration));
  // Frame 0 already reached the silent viewer, so it starts in the set.
  std::uint32_t sequence = 0;
  box.send(frame(0, sequence, "first"));
  ASSERT_TRUE(staying.wait_for(frame(0, sequence, "first"), kTimeout));
  ASSERT_TRUE(silent.wait_for(frame(0, sequence, "first"), kTimeout)) << "joined";

  // The server sends each frame to every viewer before it reads the next, so
  // once the staying viewer has frame n, the silent one has had its copy of
  // frame n - 1 if it still was a viewer.
  std::set<std::uint32_t> silent_got = {0};
  const bool forgotten = test::wait_until(
      [&] {
        // The staying viewer re-registers each round so it never falls silent; the silent one
        // sends nothing after joining.
        staying.send(kRegistration);
        box.send(frame(0, ++sequence, "next"));
        if (!staying.wait_for(frame(0, sequence, "next"), kTimeout)) return false;
        for (const Datagram& datagram : silent.drain()) {
          if (const auto got = sequence_of(datagram.bytes)) silent_got.insert(*got);
        }
        // Sequences gathered by drain accumulate across rounds, so a late copy of frame n - 1
        // still counts; the loop ends on the first round where it is missing.
        return !silent_got.contains(sequence - 1);
      },
      20s);
  EXPECT_TRUE(forgotten) << relay.output();
}

TEST(RelaysimSystem, GarbageAndEmptyDatagramsChangeNothing) {
  Process relay = start_relay();
  Peer box;
  ASSERT_TRUE(authenticate(box)) << relay.output() << relay.errors();
  Peer viewer;
  Peer stranger;
  ASSERT_TRUE(join(viewer, box, kRegistration));

  // Eight datagrams that must neither move the box nor make anyone a viewer.
  const std::string junk[] = {
      "",
      "hello",
      "{",
      R"({"cmd":"alive"})",
      R"({"cmd":"authok","id":"1"})",
      kAuth + std::string(1, '\0'),
      std::string("\0B", 2),
      std::string(5000, 'B'),
  };
  // Every junk datagram goes out from a stranger, the viewer and the box, 24 in all, each counted
  // as ignored in the summary.
  for (const Peer* sender : {&stranger, &viewer, &box}) {
    for (const auto& datagram : junk) sender->send(datagram);
  }
  constexpr int kFlood = 300;
  for (int i = 0; i < kFlood; ++i) stranger.send("hello");

  // The box is where it was, the viewer too, and nothing of the junk went
  // anywhere.
  const std::string command = from_viewer(R"({"cmd":"x"})");
  viewer.send(command);
  const auto box_got = box.receive_until(command, kTimeout);
  ASSERT_TRUE(box_got) << relay.output();
  // Only the registration, possibly repeated by join, may come before the command.
  for (const Datagram& earlier : *box_got) EXPECT_EQ(earlier.bytes, kRegistration);
  const std::string frames[] = {frame(0, 1, "one"), frame(0, 2, "two")};
  for (const auto& datagram : frames) box.send(datagram);
  const auto viewer_got = viewer.receive_until(frames[1], kTimeout);
  ASSERT_TRUE(viewer_got) << relay.output();
  // Exactly one datagram before frames[1] means no junk reached the viewer.
  ASSERT_EQ(viewer_got->size(), 1u);
  EXPECT_EQ(viewer_got->front().bytes, frames[0]);
  EXPECT_TRUE(stranger.drain().empty()) << "the stranger became no viewer and got no answer";

  // A few lines a second, however many datagrams.
  const std::string output = relay.output();
  // The 324 ignored datagrams must not each print a line.
  EXPECT_LT(std::count(output.begin(), output.end(), '\n'), 60) << output;
  relay.signal(SIGINT);
  EXPECT_EQ(relay.wait_exit(kTimeout), 0);
  // 2 is the two frames to the one viewer; 3 * 8 + 300 = 324 ignored.
  EXPECT_TRUE(is_summary(summary_of(relay), 2, 3 * 8 + kFlood)) << summary_of(relay);
}

TEST(RelaysimSystem, RefusesABadCommandLineOrATakenAddress) {
  const UniqueFd taken = test::udp_socket({"127.0.0.1", 4244});
  ASSERT_TRUE(taken);
  struct Case {
    std::vector<std::string> args;
    int exit_status;
    std::string errors;
  };
  const Case cases[] = {
      {{"--id", "0"}, 2, "Usage: relaysim"},
      {{"--listen", "4243"}, 2, "Usage: relaysim"},
      {{"--listen", "127.0.0.1:4244"},
       1,
       "relaysim: cannot listen on 127.0.0.1:4244: Address already in use\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {test::bin_path("relaysim")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Process relay(argv);
    // c.args[1] names the failing case in the test output.
    EXPECT_EQ(relay.wait_exit(kTimeout), c.exit_status) << c.args[1];
    EXPECT_NE(relay.errors().find(c.errors), std::string::npos) << c.args[1] << ": " << relay.errors();
  }
}

TEST(RelaysimSystem, QbxviewReachesTheBoxThroughTheRelay) {
  Process relay = start_relay();
  Peer box;
  ASSERT_TRUE(authenticate(box)) << relay.output() << relay.errors();
  // qbxview should send the registration, a configrequest and a gimbal command through the relay.
  Process viewer({test::bin_path("qbxview"), "--relay", "127.0.0.1:4243", "--send",
                  R"({"cmd":"configrequest"})", "--gimbal", "1,-300,200"});

  const auto registration = box.receive_until(kRegistration, kTimeout);
  ASSERT_TRUE(registration) << viewer.errors() << relay.output();
  // The test sends the box's bare "B" as the answer before it waits for qbxview's registered line.
  box.send("B");
  EXPECT_TRUE(viewer.wait_for_output("registered through relay server 127.0.0.1:4243\n", kTimeout))
      << viewer.output();
  for (const std::string& command : {from_viewer(R"({"cmd":"configrequest"})"),
                                     from_viewer(std::string{5, 1, '\xD4', '\xFE', '\xC8', 0, 0, 0})}) {
    const auto before = box.receive_until(command, kTimeout);
    ASSERT_TRUE(before) << viewer.errors();
    for (const Datagram& earlier : *before) EXPECT_EQ(earlier.bytes, kRegistration);
  }

  const std::string version = {11, 0, 21, 12, 0, 0, 0};
  // Sequences 0, 1, 2, 5 skip 3 and 4, so qbxview should report expected 3, got 5, 2 lost.
  for (const std::uint32_t sequence : {0u, 1u, 2u, 5u}) box.send(frame(0, sequence, version));
  EXPECT_TRUE(viewer.wait_for_output("gap: expected 3 got 5 (2 lost)\n", kTimeout)) << viewer.output();
  const std::string output = viewer.output();
  // Six lines: the registered line, one per frame and the gap line.
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1 + 4 + 1) << output;
  EXPECT_NE(output.find("type=11 name=version version=\"0.21.12\"\n"), std::string::npos) << output;

  viewer.signal(SIGINT);
  // The unregistration must reach the box before the viewer's exit is checked.
  EXPECT_TRUE(box.wait_for(kUnregistration, kTimeout));
  EXPECT_EQ(viewer.wait_exit(kTimeout), 0) << viewer.errors();
  // lost_frames=2 is the gap reported above.
  EXPECT_NE(viewer.output().find(" lost_frames=2 reordered_frames=0 ignored_datagrams=0\n"),
            std::string::npos)
      << viewer.output();
}

}  // namespace
}  // namespace qbx
