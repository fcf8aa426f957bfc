// The camera simulator in the camera rig, seen from the box's side of the
// network as packetpump sees the camera: a stream of whole, checked pushes
// that follow the box's commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/camera_packet.h"
#include "tests/support/camera_packets.h"
#include "tests/support/sandbox.h"

namespace qbx {
namespace {

using namespace std::chrono_literals;
using test::Process;
using Bytes = std::vector<std::uint8_t>;
using test::command_packet;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kControlPort = 5678;
constexpr auto kStartTimeout = 5s;
constexpr auto kEffectTimeout = 3s;

// Push lengths, as the box's decoder tells the kinds apart.
constexpr std::uint8_t kGimbalAttitude = 25;
constexpr std::uint8_t kCameraStatus = 49;
constexpr std::uint8_t kLens = 53;
constexpr std::uint8_t kSettings = 104;
constexpr std::uint8_t kPowerState = 15;
constexpr std::uint8_t kCounter = 22;
constexpr std::uint8_t kAuxiliary = 52;
constexpr std::uint8_t kHistogram = 77;

std::string text(const Bytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

Bytes button_report(std::uint8_t byte0) {
  Bytes payload = {byte0, 0, 0, 0, 0, 0x91, 0, 0, 0, 0};
  for (std::size_t i = 0; i < 9; ++i) payload[9] ^= payload[i];
  return command_packet(0x02, 0x09, 0x01, 0x01, payload);
}

const Bytes kVideoMode = command_packet(0x09, 0x01, 0x02, 0x10, {0x01}, 7);

std::int16_t signed_at(const Bytes& push, std::size_t offset) {
  return static_cast<std::int16_t>(push[offset] | push[offset + 1] << 8);
}

// The camera's stream as the box receives it, cut strictly: every byte must
// belong to a packet whose header check and CRC-16 are right.
class CameraStream {
 public:
  explicit CameraStream(UniqueFd connection) : connection_(std::move(connection)) {}

  bool connected() const { return static_cast<bool>(connection_); }
  int fd() const { return connection_.get(); }
  bool send(const Bytes& bytes) const { return test::send_all(connection_.get(), text(bytes)); }

  // Reads until `done` holds for the packets so far or `timeout` passes.
  bool read_until(const std::function<bool(const std::vector<Bytes>&)>& done,
                  std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done(packets_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left <= 0ms) return false;
      read_once(left);
    }
    return true;
  }

  void read_for(std::chrono::milliseconds duration) {
    read_until([](const std::vector<Bytes>&) { return false; }, duration);
  }

  // The packets that arrived after a command, found by predicate.
  bool wait_for_packet(const std::function<bool(const Bytes&)>& wanted, std::chrono::milliseconds timeout) {
    const std::size_t from = packets_.size();
    return read_until(
        [&](const std::vector<Bytes>& packets) {
          return std::any_of(packets.begin() + static_cast<std::ptrdiff_t>(from), packets.end(), wanted);
        },
        timeout);
  }

  const std::vector<Bytes>& packets() const { return packets_; }
  const std::string& problems() const { return problems_; }
  const std::string& raw() const { return raw_; }
  std::chrono::milliseconds longest_gap() const { return longest_gap_; }

 private:
  void read_once(std::chrono::milliseconds timeout) {
    const std::optional<std::string> chunk = test::receive(connection_.get(), timeout);
    if (!chunk) return;
    const auto now = Clock::now();
    if (last_arrival_)
      longest_gap_ =
          std::max(longest_gap_, std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_arrival_));
    last_arrival_ = now;
    raw_ += *chunk;
    pending_.insert(pending_.end(), chunk->begin(), chunk->end());
    cut_packets();
  }

  void cut_packets() {
    while (pending_.size() >= 4) {
      const std::size_t length = pending_[1];
      if (pending_[0] != kPacketStart || length < kPacketOverhead ||
          camera_crc8(pending_.data(), 3) != pending_[3]) {
        problems_ += "no packet header at stream offset " + std::to_string(consumed_) + "; ";
        pending_.clear();
        return;
      }
      if (pending_.size() < length) return;
      Bytes packet(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
      if (!packet_crc_ok(packet.data(), length))
        problems_ += "bad CRC at " + std::to_string(consumed_) + "; ";
      packets_.push_back(std::move(packet));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
      consumed_ += length;
    }
  }

  UniqueFd connection_;
  Bytes pending_;
  std::vector<Bytes> packets_;
  std::string problems_;
  std::string raw_;
  std::size_t consumed_ = 0;
  std::optional<Clock::time_point> last_arrival_;
  std::chrono::milliseconds longest_gap_{0};
};

bool has_length(const Bytes& packet, std::uint8_t length) {
  return packet.size() == length;
}

std::map<std::uint8_t, int> kinds_seen(const std::vector<Bytes>& packets) {
  std::map<std::uint8_t, int> seen;
  for (const Bytes& packet : packets) ++seen[static_cast<std::uint8_t>(packet.size())];
  return seen;
}

class CamsimSystemTest : public ::testing::Test {
 protected:
  Process start_camsim(std::vector<std::string> options = {}) {
    options.insert(options.begin(), test::bin_path("camsim"));
    Process camsim = rig_.start_in_camera(options);
    EXPECT_TRUE(camsim.wait_for_output("listening on 192.168.1.2:5678\n", kStartTimeout))
        << camsim.output() << camsim.errors();
    return camsim;
  }

  static CameraStream connect_box() {
    CameraStream stream(test::tcp_connect({test::kCameraControlAddress, kControlPort}, kStartTimeout));
    EXPECT_TRUE(stream.connected());
    return stream;
  }

  test::CameraRig rig_;
};

TEST_F(CamsimSystemTest, PushesArriveContinuouslyAsWholeCheckedPacketsOfEveryKind) {
  Process camsim = start_camsim();
  CameraStream stream = connect_box();
  stream.read_for(2500ms);
  EXPECT_EQ(stream.problems(), "");
  const std::map<std::uint8_t, int> seen = kinds_seen(stream.packets());
  for (const std::uint8_t kind :
       {kGimbalAttitude, kCameraStatus, kLens, kSettings, kPowerState, kCounter, kAuxiliary}) {
    EXPECT_GT(seen.count(kind), 0u) << "no push of length " << int{kind};
  }
  EXPECT_EQ(seen.count(kHistogram), 0u) << "histograms only on request";
  EXPECT_GT(seen.at(kGimbalAttitude), seen.at(kCameraStatus)) << "the attitude is the most frequent push";
  EXPECT_GT(seen.at(kCameraStatus), seen.at(kSettings));
  EXPECT_LT(stream.longest_gap(), 1000ms) << "the box takes 1 s of silence for a lost camera";
}

TEST_F(CamsimSystemTest, CommandsShowInThePushesAndInTheLog) {
  struct Case {
    const char* name;
    std::vector<Bytes> commands;
    const char* logged;
    std::function<bool(const Bytes&)> shows;
  };
  const Bytes angle =
      command_packet(0x02, 0x04, 0x04, 0x0A, {0x2C, 0x01, 0x00, 0x00, 0x38, 0xFF, 0x64, 0x00, 0xE0, 0x04});
  const Case cases[] = {
      {"video mode",
       {kVideoMode},
       "rx 09->01 type 40 set 02 id 10 seq 7 payload 01\n",
       [](const Bytes& p) { return has_length(p, kCameraStatus) && p[15] == 1; }},
      {"recording",
       {kVideoMode, button_report(0x0C), button_report(0x0C), button_report(0), button_report(0)},
       "rx 02->09 type 40 set 01 id 01 seq 0 payload 0C 00 00 00 00 91 00 00 00 9D\n",
       [](const Bytes& p) { return has_length(p, kCameraStatus) && (p[11] & 0xC0) == 0x80; }},
      {"gimbal angle 30, -20 degrees",
       {angle},
       "rx 02->04 type 40 set 04 id 0A seq 0 payload 2C 01 00 00 38 FF 64 00 E0 04\n",
       [](const Bytes& p) {
         return has_length(p, kGimbalAttitude) && std::abs(signed_at(p, 15) * 35.0 / 326.0 - 30.0) < 0.2 &&
                std::abs(signed_at(p, 11) * 45.0 / 431.0 + 20.0) < 0.2;
       }},
      {"ISO 400",
       {command_packet(0x02, 0x01, 0x02, 0x2A, {0x05})},
       "rx 02->01 type 40 set 02 id 2A seq 0 payload 05\n",
       [](const Bytes& p) { return has_length(p, kSettings) && p[16] == 5; }},
      {"histogram on",
       {command_packet(0x02, 0x01, 0x02, 0x60, {0x01})},
       "rx 02->01 type 40 set 02 id 60 seq 0 payload 01\n",
       [](const Bytes& p) { return has_length(p, kHistogram); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Process camsim = start_camsim();
    CameraStream stream = connect_box();
    ASSERT_TRUE(stream.read_until([](const std::vector<Bytes>& p) { return !p.empty(); }, kEffectTimeout));
    for (const Bytes& command : c.commands) ASSERT_TRUE(stream.send(command));
    EXPECT_TRUE(camsim.wait_for_output(c.logged, kEffectTimeout)) << camsim.output();
    EXPECT_TRUE(stream.wait_for_packet(c.shows, kEffectTimeout));
    EXPECT_EQ(stream.problems(), "");
  }
}

TEST_F(CamsimSystemTest, KeepAlivesGarbageAndDamagedPacketsAreLoggedOrIgnored) {
  Process camsim = start_camsim();
  CameraStream stream = connect_box();
  std::mt19937 random(5678);
  std::uniform_int_distribution<int> byte(0, 255);
  Bytes garbage(400);
  for (auto& b : garbage) b = static_cast<std::uint8_t>(byte(random));
  Bytes damaged = command_packet(0x02, 0x01, 0x02, 0x2A, {0x05}, 3);
  damaged[11] = 0x06;
  for (int second = 0; second < 3; ++second) ASSERT_TRUE(stream.send({0xFF}));
  ASSERT_TRUE(stream.send(garbage));
  ASSERT_TRUE(stream.send(damaged));
  ASSERT_TRUE(stream.send({0xFF}));
  ASSERT_TRUE(stream.send(kVideoMode));
  EXPECT_TRUE(
      camsim.wait_for_output("rx bad crc 02->01 type 40 set 02 id 2A seq 3 payload 06\n", kEffectTimeout))
      << camsim.output();
  EXPECT_TRUE(stream.wait_for_packet(
      [](const Bytes& p) { return has_length(p, kCameraStatus) && p[15] == 1; }, kEffectTimeout));
  EXPECT_EQ(stream.problems(), "");
  EXPECT_TRUE(camsim.running());
}

TEST_F(CamsimSystemTest, RefusingSendsIllegalAndNoPushes) {
  Process camsim = start_camsim({"--refuse"});
  CameraStream stream = connect_box();
  ASSERT_TRUE(test::wait_until(
      [&] {
        stream.read_for(50ms);
        return stream.raw().size() >= 7;
      },
      kEffectTimeout));
  stream.read_for(500ms);
  EXPECT_EQ(stream.raw(), "illegal");
}

TEST_F(CamsimSystemTest, FallsSilentAfterTheGivenTimeButStillListens) {
  Process camsim = start_camsim({"--silent-after", "800"});
  CameraStream stream = connect_box();
  ASSERT_TRUE(stream.read_until([](const std::vector<Bytes>& p) { return !p.empty(); }, kEffectTimeout));
  ASSERT_TRUE(camsim.wait_for_output("falling silent\n", kEffectTimeout));
  stream.read_for(200ms);  // what was already on its way
  EXPECT_EQ(test::receive(stream.fd(), 1500ms), std::nullopt);
  ASSERT_TRUE(stream.send(kVideoMode));
  EXPECT_TRUE(camsim.wait_for_output("rx 09->01 type 40 set 02 id 10 seq 7 payload 01\n", kEffectTimeout));
  EXPECT_EQ(stream.problems(), "");
}

TEST_F(CamsimSystemTest, SilentFromTheStartSendsNothingAtAll) {
  Process camsim = start_camsim({"--silent-after", "0", "--refuse"});
  CameraStream stream = connect_box();
  ASSERT_TRUE(camsim.wait_for_output("falling silent\n", kEffectTimeout));
  EXPECT_EQ(test::receive(stream.fd(), 1500ms), std::nullopt);
}

TEST_F(CamsimSystemTest, AFragmentedStreamStillCarriesWholeCheckedPackets) {
  Process camsim = start_camsim({"--fragment=5", "--seed", "7"});
  CameraStream stream = connect_box();
  ASSERT_TRUE(stream.send(kVideoMode));
  EXPECT_TRUE(stream.wait_for_packet(
      [](const Bytes& p) { return has_length(p, kCameraStatus) && p[15] == 1; }, kEffectTimeout));
  stream.read_for(1500ms);
  EXPECT_EQ(stream.problems(), "");
  const std::map<std::uint8_t, int> seen = kinds_seen(stream.packets());
  for (const std::uint8_t kind : {kGimbalAttitude, kCameraStatus, kLens, kSettings}) {
    EXPECT_GT(seen.count(kind), 0u) << "no push of length " << int{kind};
  }
}

TEST_F(CamsimSystemTest, ServesTheNextBoxAfterOneLeavesAndKeepsTheCameraState) {
  Process camsim = start_camsim();
  {
    CameraStream first = connect_box();
    ASSERT_TRUE(first.send(kVideoMode));
    ASSERT_TRUE(first.wait_for_packet(
        [](const Bytes& p) { return has_length(p, kCameraStatus) && p[15] == 1; }, kEffectTimeout));
  }
  ASSERT_TRUE(camsim.wait_for_output("box disconnected\n", kEffectTimeout));
  CameraStream second = connect_box();
  EXPECT_TRUE(second.wait_for_packet(
      [](const Bytes& p) { return has_length(p, kCameraStatus) && p[15] == 1; }, kEffectTimeout))
      << "still in video mode";
}

TEST_F(CamsimSystemTest, EndsCleanlyOnSigintAndSigterm) {
  for (const int signal_number : {SIGINT, SIGTERM}) {
    Process camsim = start_camsim();
    CameraStream stream = connect_box();
    ASSERT_TRUE(stream.read_until([](const std::vector<Bytes>& p) { return !p.empty(); }, kEffectTimeout));
    ASSERT_TRUE(camsim.signal(signal_number));
    EXPECT_EQ(camsim.wait_exit(kEffectTimeout), 0) << "signal " << signal_number;
  }
}

TEST(CamsimCommandLine, HelpUsageErrorsAndAnAddressItCannotHave) {
  struct Case {
    std::vector<std::string> options;
    int exit_code;
    const char* output;
    const char* errors;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: camsim", ""},
      {{"--speed", "1"}, 2, "", "Usage: camsim"},
      {{"--silent-after", "soon"}, 2, "", "--silent-after"},
      {{"--bind", "127.0.0.1", "--port", "0", "extra"}, 2, "", "extra"},
      {{"--bind", "192.0.2.1"}, 1, "", "cannot listen on 192.0.2.1:5678"},
      {{"--ftp-bind", "192.0.2.1"}, 1, "", "the ftp server for 192.0.2.1:21 ended at its start"},
      {{"--media", "/proc/camsim-card"}, 1, "", "cannot make the card folder /proc/camsim-card"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {test::bin_path("camsim")};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    Process camsim(argv);
    EXPECT_EQ(camsim.wait_exit(kStartTimeout), c.exit_code) << c.options[0];
    EXPECT_NE(camsim.output().find(c.output), std::string::npos) << camsim.output();
    EXPECT_NE(camsim.errors().find(c.errors), std::string::npos) << camsim.errors();
  }
}

TEST(CamsimCommandLine, PrintsThePortItListensOnWhenGivenNone) {
  Process camsim({test::bin_path("camsim"), "--bind", "127.0.0.1", "--port", "0"});
  ASSERT_TRUE(
      test::wait_until([&] { return camsim.output().find('\n') != std::string::npos; }, kStartTimeout));
  const std::string line = camsim.output().substr(0, camsim.output().find('\n'));
  const std::string prefix = "listening on 127.0.0.1:";
  ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  const int port = std::stoi(line.substr(prefix.size()));
  EXPECT_GT(port, 0);
  CameraStream stream(test::tcp_connect({"127.0.0.1", static_cast<std::uint16_t>(port)}, kStartTimeout));
  EXPECT_TRUE(stream.read_until([](const std::vector<Bytes>& p) { return !p.empty(); }, kEffectTimeout));
}

}  // namespace
}  // namespace qbx
