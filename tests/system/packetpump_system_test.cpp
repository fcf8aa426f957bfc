// packetpump, the real program, between the test's camera in the camera rig,
// a fake daemon on the packet link port and tap clients.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/camera_packet.h"
#include "common/relaxed.h"
#include "common/shared_records.h"
#include "tests/support/ip_recorder.h"
#include "tests/system/packetpump_fixture.h"

namespace qbx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

const std::string kUsage =
    "DJI Osmo packetpump\n"
    "Usage:\n"
    "-i | --iface=<interface> default wifi0\n"
    "-? | --help - show this help\n";
const std::string kTapClientLine = "client connected with ip address: 127.0.0.1\n";

std::chrono::milliseconds since(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

UniqueFd connect_tap() {
  UniqueFd tap;
  wait_until([&] { return static_cast<bool>(tap = tcp_connect(kTapPort, 500ms)); }, kStartTimeout);
  return tap;
}

std::string read_exactly(int fd, std::size_t n) {
  const auto deadline = SteadyClock::now() + kStartTimeout;
  std::string bytes;
  while (bytes.size() < n && SteadyClock::now() < deadline) {
    if (auto more = receive(fd, 100ms)) bytes += *more;
  }
  return bytes;
}

// A row of a table of cases shows as its name in messages.
template <class Case>
requires requires(const Case& row) {
  row.name;
}
void PrintTo(const Case& row, std::ostream* out) {
  *out << row.name;
}

// ---------------------------------------------------------------- start-up

struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
};

class PacketpumpUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(PacketpumpUsageTest, PrintsTheUsageAndExitsWithOne) {
  Process packetpump = start_packetpump(GetParam().arguments);
  EXPECT_EQ(packetpump.wait_exit(kStartTimeout), 1);
  EXPECT_EQ(packetpump.output(), kUsage);
}

INSTANTIATE_TEST_SUITE_P(, PacketpumpUsageTest,
                         ::testing::Values(UsageCase{"QuestionMark", {"-?"}}, UsageCase{"Help", {"--help"}},
                                           UsageCase{"UnknownOption", {"-x"}},
                                           UsageCase{"UnknownLongOption", {"--verbose"}},
                                           UsageCase{"InterfaceWithoutName", {"-i"}}),
                         case_name<UsageCase>);

struct StartCase {
  const char* name;
  bool rig_up;
  bool camera_disabled;
  std::vector<std::string> arguments;
  std::string output;
};

class PacketpumpStartFailureTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(PacketpumpStartFailureTest, SaysWhyAndExitsWithOne) {
  const StartCase& row = GetParam();
  std::optional<CameraRig> rig;
  if (row.rig_up) rig.emplace();
  if (row.camera_disabled) {
    HudRecord* hud = open_hud_record();
    ASSERT_NE(hud, nullptr);
    store_relaxed(hud->camera_disabled, 1);
  }
  Process packetpump = start_packetpump(row.arguments);
  EXPECT_EQ(packetpump.wait_exit(kStartTimeout), 1) << packetpump.output();
  EXPECT_EQ(packetpump.output(), row.output);
}

INSTANTIATE_TEST_SUITE_P(
    , PacketpumpStartFailureTest,
    ::testing::Values(
        StartCase{"CameraDisabledByAViewer", false, true, {"-i", "qbxcam0"}, "camera disabled\n"},
        StartCase{"NothingListensOnTheCamera",
                  true,
                  false,
                  {"-i", "qbxcam0"},
                  "using interface qbxcam0\nconnection error\n"},
        StartCase{"NoRouteToTheCamera", false, false, {}, "using interface wifi0\nconnection error\n"},
        StartCase{"VerboseIsAcceptedAndTheLastInterfaceWins",
                  true,
                  false,
                  {"-v", "-i", "wlan9", "--iface=qbxcam0"},
                  "using interface qbxcam0\nconnection error\n"}),
    case_name<StartCase>);

// Before the daemon's first start the record does not exist yet; a fresh
// one reads as camera enabled.
TEST_F(PacketpumpTest, CreatesTheHudRecordWhenItIsMissing) {
  ASSERT_EQ(shm_size(kHudRecordName), std::nullopt);
  Process packetpump = start_connected();
  EXPECT_EQ(shm_size(kHudRecordName), kHudRecordSize);
  EXPECT_EQ(fs::status(std::string("/dev/shm") + kHudRecordName).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PacketpumpTest, ATapPortThatCannotBeBoundEndsTheProgram) {
  UniqueFd holder(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kTapPort.port);
  ASSERT_EQ(bind(holder.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  Process packetpump = start_connected();
  EXPECT_EQ(packetpump.wait_exit(kStartTimeout), 1);
  EXPECT_EQ(packetpump.output(), "using interface qbxcam0\ndata connected\ncould not bind socket\n");
}

// The short send timeout must not cut the connection attempt short: a camera
// whose answer comes only after the first SYN was lost is still reached.
TEST_F(PacketpumpTest, ACameraThatAnswersLateIsStillConnected) {
  ASSERT_EQ(rig_.start_in_camera({"ip", "link", "set", "cam0", "down"}).wait_exit(kStartTimeout), 0);
  Process packetpump = start_packetpump();
  ASSERT_TRUE(packetpump.wait_for_output("using interface qbxcam0\n", kStartTimeout));
  EXPECT_FALSE(packetpump.wait_for_output("connection error", std::chrono::milliseconds(300)));
  ASSERT_EQ(rig_.start_in_camera({"ip", "link", "set", "cam0", "up"}).wait_exit(kStartTimeout), 0);
  EXPECT_TRUE(camera_.accept(kStartTimeout)) << packetpump.output();
  EXPECT_TRUE(packetpump.wait_for_output("data connected\n", kStartTimeout)) << packetpump.output();
}

// ----------------------------------------------------------- route pinning

struct RouteCase {
  const char* name;
  std::string interface;
  std::string pinned_route;  // `ip route show exact 192.168.1.2/32` afterwards
};

class PacketpumpRouteTest : public PacketpumpTest, public ::testing::WithParamInterface<RouteCase> {};

// A stale route sends the camera's address elsewhere; packetpump removes it
// and pins the address to its interface, which reaches the ip tool as one
// argument whatever it holds.
TEST_P(PacketpumpRouteTest, PinsTheCameraAddressToTheInterface) {
  const RouteCase& row = GetParam();
  run_ip({"route", "add", "192.168.1.2/32", "dev", "lo"});
  record_ip_calls();
  // packetpump waits for each ip call to end before it connects to the
  // camera, so by the connection every call has run and been recorded.
  Process packetpump = start_connected({"-i", row.interface});
  EXPECT_EQ(stub_calls("ip"), (std::vector<StubCall>{
                                  {"ip", "route", "del", "192.168.1.2"},
                                  {"ip", "route", "del", "192.168.1.2/32", "dev", row.interface},
                                  {"ip", "route", "add", "192.168.1.2/32", "dev", row.interface},
                              }));
  EXPECT_EQ(run_ip({"route", "show", "exact", "192.168.1.2/32"}), row.pinned_route);
  EXPECT_NE(run_ip({"route", "get", "192.168.1.2"}).find(" dev qbxcam0 "), std::string::npos);
  EXPECT_FALSE(fs::exists("/run/pwned"));
  EXPECT_TRUE(packetpump.running());
}

INSTANTIATE_TEST_SUITE_P(
    , PacketpumpRouteTest,
    ::testing::Values(RouteCase{"CameraInterface", "qbxcam0", "192.168.1.2 dev qbxcam0 scope link \n"},
                      RouteCase{"NameThatLooksLikeACommand", "qbxcam0; touch /run/pwned", ""}),
    case_name<RouteCase>);

// ------------------------------------------------------ camera to daemon

// The tap client gets each read after it has gone through the packet path,
// which tells the test when the first part has been taken in.
TEST_F(PacketpumpTest, ForwardsEachPacketAsOneDatagramOnceItIsComplete) {
  Process packetpump = start_connected();
  const UniqueFd tap = connect_tap();
  ASSERT_TRUE(packetpump.wait_for_output(kTapClientLine, kStartTimeout));
  const std::string first = camera_packet("first push", 1);
  const std::string second = camera_packet("second push", 2);
  ASSERT_TRUE(camera_.send(first.substr(0, 5)));
  ASSERT_EQ(read_exactly(tap.get(), 5), first.substr(0, 5));
  EXPECT_EQ(daemon_.next(0ms), std::nullopt);
  ASSERT_TRUE(camera_.send(first.substr(5) + second));
  EXPECT_EQ(daemon_.next(kStartTimeout), first);
  EXPECT_EQ(daemon_.next(kStartTimeout), second);
  EXPECT_EQ(packetpump.output(),
            "using interface qbxcam0\ndata connected\n" + kTapClientLine + "data active\n");
  EXPECT_EQ(packetpump.errors(), "") << "no complaint about kernel settings this network lacks";
}

struct IllegalCase {
  const char* name;
  std::string chunk;
};

class PacketpumpIllegalTest : public PacketpumpTest, public ::testing::WithParamInterface<IllegalCase> {};

TEST_P(PacketpumpIllegalTest, EndsTheProgramBeforeAnythingOfItsReadIsForwarded) {
  Process packetpump = start_connected();
  const std::string first = camera_packet("first push");
  ASSERT_TRUE(camera_.send(first));
  ASSERT_EQ(daemon_.next(kStartTimeout), first);
  // Alone in the connection and shorter than one read, so it is read whole.
  ASSERT_TRUE(camera_.send(GetParam().chunk));
  EXPECT_EQ(packetpump.wait_exit(kStartTimeout), 5);
  EXPECT_EQ(packetpump.output(),
            "using interface qbxcam0\ndata connected\ndata active\nfound illegal connection\n");
  EXPECT_EQ(daemon_.next(0ms), std::nullopt);
  EXPECT_TRUE(camera_.wait_for_close(kStartTimeout));
}

const std::string kHeldBack = camera_packet("held back");

INSTANTIATE_TEST_SUITE_P(, PacketpumpIllegalTest,
                         ::testing::Values(IllegalCase{"AfterAPacket", kHeldBack + "illegal"},
                                           IllegalCase{"BeforeAPacket", "illegal" + kHeldBack},
                                           IllegalCase{"InsideAPacketsPayload",
                                                       camera_packet("an illegal box")},
                                           IllegalCase{"AmidGarbage", "\x01\x02illegal\x03" + kHeldBack}),
                         case_name<IllegalCase>);

// ------------------------------------------------------ daemon to camera

// The ports of the IPv4 UDP sockets in this network namespace. A socket
// that was never bound and never sent has none.
std::vector<std::uint16_t> bound_udp_ports() {
  std::ifstream table("/proc/net/udp");
  std::vector<std::uint16_t> ports;
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    ports.push_back(static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
  }
  return ports;
}

TEST_F(PacketpumpTest, TheDaemonsDatagramsReachTheCameraUnchanged) {
  Process packetpump = start_connected();
  EXPECT_EQ(bound_udp_ports(), std::vector<std::uint16_t>{5001}) << "no port before the first packet";
  const std::string push = camera_packet("status push");
  ASSERT_TRUE(camera_.send(push));
  ASSERT_EQ(daemon_.next(kStartTimeout), push);

  const std::string oversized = random_bytes(1400, 2);
  const std::vector<std::string> datagrams = {camera_packet("set iso", 7), random_bytes(1300, 1),
                                              std::string("\xFF\x00\x55", 3), oversized};
  for (const std::string& datagram : datagrams) ASSERT_TRUE(daemon_.reply(datagram));
  const std::vector<std::string> expected = {datagrams[0], datagrams[1], datagrams[2],
                                             oversized.substr(0, 1300)};
  ASSERT_TRUE(camera_.wait_for_received(expected.back(), kStartTimeout));
  // Keep-alive bytes may come between two units, never inside one.
  std::size_t at = 0;
  for (const std::string& unit : expected) {
    const std::size_t found = camera_.received().find(unit, at);
    ASSERT_NE(found, std::string::npos) << "unit of " << unit.size() << " bytes missing or out of order";
    at = found + unit.size();
  }
  EXPECT_EQ(camera_.received().find(oversized.substr(1300)), std::string::npos) << "cut at 1300 bytes";
}

// An empty datagram has nothing for the camera, and is no failure.
TEST_F(PacketpumpTest, EmptyDatagramsFromTheDaemonArePassedOver) {
  Process packetpump = start_connected();
  const std::string push = camera_packet("status push");
  ASSERT_TRUE(camera_.send(push));
  ASSERT_EQ(daemon_.next(kStartTimeout), push);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(daemon_.reply(""));
  const std::string command = camera_packet("set iso", 7);
  ASSERT_TRUE(daemon_.reply(command));
  EXPECT_TRUE(camera_.wait_for_received(command, kStartTimeout));
  const std::string next_push = camera_packet("next push", 1);
  ASSERT_TRUE(camera_.send(next_push));
  EXPECT_EQ(daemon_.next(kStartTimeout), next_push);
  EXPECT_EQ(packetpump.errors(), "");
}

// --------------------------------------------------------------- the tap

TEST_F(PacketpumpTest, ATapClientSeesTheRawStreamAndFeedsTheCamera) {
  Process packetpump = start_connected();
  const UniqueFd tap = connect_tap();
  ASSERT_TRUE(tap);
  ASSERT_TRUE(packetpump.wait_for_output(kTapClientLine, kStartTimeout));

  const std::string kept = camera_packet("kept");
  std::string damaged = camera_packet("damaged");
  damaged[12] = static_cast<char>(damaged[12] ^ 0x10);
  // Garbage, a damaged packet, a zero-length candidate, a good packet and the
  // start of one that never ends: only the good packet is forwarded.
  const std::string raw = "\x01\x02\x03" + damaged + std::string("\x55\x00", 2) + kept + "\xAA\x55\x30";
  ASSERT_TRUE(camera_.send(raw));
  EXPECT_EQ(read_exactly(tap.get(), raw.size()), raw);
  EXPECT_EQ(daemon_.next(kStartTimeout), kept);
  EXPECT_NE(packetpump.errors().find("CRC wrong\n"), std::string::npos);

  const std::string from_tap("tap\x00\xFF\x55 bytes", 13);
  ASSERT_TRUE(send_all(tap.get(), from_tap));
  EXPECT_TRUE(camera_.wait_for_received(from_tap, kStartTimeout));
}

TEST_F(PacketpumpTest, TapClientsAreServedOneAtATime) {
  Process packetpump = start_connected();
  UniqueFd first = connect_tap();
  ASSERT_TRUE(packetpump.wait_for_output(kTapClientLine, kStartTimeout));
  const UniqueFd second = tcp_connect(kTapPort, kStartTimeout);  // waits in the listen queue
  ASSERT_TRUE(second);

  ASSERT_TRUE(camera_.send("to the first"));
  EXPECT_EQ(read_exactly(first.get(), 12), "to the first");
  EXPECT_EQ(receive(second.get(), 0ms), std::nullopt);

  first.reset();
  ASSERT_TRUE(
      wait_until([&] { return occurrences(packetpump.output(), kTapClientLine) == 2; }, kStartTimeout));
  ASSERT_TRUE(camera_.send("to the second"));
  EXPECT_EQ(read_exactly(second.get(), 13), "to the second");
  EXPECT_TRUE(packetpump.running());
}

// ------------------------------------------- keep-alive, watchdog, disable

TEST_F(PacketpumpTest, KeepAliveBytesReachTheCameraAboutOnceASecond) {
  Process packetpump = start_connected();
  const auto connected = SteadyClock::now();
  std::vector<std::chrono::milliseconds> arrivals;
  while (arrivals.size() < 4) {
    const std::optional<std::string> bytes = camera_.receive(2s);
    ASSERT_TRUE(bytes) << "no keep-alive byte within 2 s";
    for (const char byte : *bytes) {
      EXPECT_EQ(static_cast<std::uint8_t>(byte), 0xFF);
      arrivals.push_back(since(connected));
    }
  }
  EXPECT_LE(arrivals[0], 1000ms);
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    EXPECT_GE(arrivals[i] - arrivals[i - 1], 700ms) << "between byte " << i << " and the one before";
    EXPECT_LE(arrivals[i] - arrivals[i - 1], 1500ms) << "between byte " << i << " and the one before";
  }
}

TEST_F(PacketpumpTest, TheWatchdogArmsOnlyOnceTheCameraHasSpoken) {
  Process packetpump = start_connected();
  EXPECT_EQ(packetpump.wait_exit(2500ms), std::nullopt) << "a camera that has said nothing yet is waited for";

  const std::string last_words = camera_packet("last words");
  ASSERT_TRUE(camera_.send(last_words));
  const auto sent = SteadyClock::now();
  ASSERT_EQ(daemon_.next(kStartTimeout), last_words);
  EXPECT_EQ(packetpump.wait_exit(kStartTimeout), 10);
  EXPECT_GE(since(sent), 900ms);
  EXPECT_LE(since(sent), 2500ms);
  EXPECT_TRUE(camera_.wait_for_close(kStartTimeout));
}

// Reads then yield nothing, so the watchdog ends the program, unless a
// keep-alive byte into the reset connection ends it first through SIGPIPE.
TEST_F(PacketpumpTest, ACameraThatHangsUpEndsTheProgramWithinTwoSeconds) {
  Process packetpump = start_connected();
  const std::string push = camera_packet("goodbye");
  ASSERT_TRUE(camera_.send(push));
  ASSERT_EQ(daemon_.next(kStartTimeout), push);
  camera_.close();
  const auto closed = SteadyClock::now();
  const std::optional<int> code = packetpump.wait_exit(kStartTimeout);
  EXPECT_TRUE(code == 10 || code == 128 + SIGPIPE) << "exit code " << code.value_or(-1);
  EXPECT_LE(since(closed), 2500ms);
}

TEST_F(PacketpumpTest, DisablingTheCameraWhileRunningEndsTheProgramWithinASecond) {
  HudRecord* hud = open_hud_record();
  ASSERT_NE(hud, nullptr);
  Process packetpump = start_connected();
  ASSERT_TRUE(camera_.wait_for_received("\xFF", kStartTimeout));
  store_relaxed(hud->camera_disabled, 1);
  const auto disabled = SteadyClock::now();
  EXPECT_EQ(packetpump.wait_exit(kStartTimeout), 1);
  EXPECT_LE(since(disabled), 1500ms);
  EXPECT_EQ(packetpump.output(), "using interface qbxcam0\ndata connected\ncamera disabled\n");
  EXPECT_TRUE(camera_.wait_for_close(kStartTimeout));
}

// ------------------------------------------------- the camera simulator

bool well_formed_packet(const std::string& datagram) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(datagram.data());
  return datagram.size() >= 2 && bytes[0] == 0x55 && bytes[1] == datagram.size() &&
         packet_crc_ok(bytes, datagram.size());
}

class PacketpumpWithCamsimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.ready());
    ASSERT_TRUE(daemon_.ready());
  }

  Process start_camsim(const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv{bin_path("camsim")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Process camsim = rig_.start_in_camera(std::move(argv));
    EXPECT_TRUE(camsim.wait_for_output("listening on 192.168.1.2:5678", kStartTimeout)) << camsim.errors();
    return camsim;
  }

  CameraRig rig_;
  FakeDaemon daemon_;
};

TEST_F(PacketpumpWithCamsimTest, ForwardsTheSimulatedCamerasPushesAsWholePackets) {
  Process camsim = start_camsim();
  Process packetpump = start_packetpump();
  for (int i = 0; i < 20; ++i) {
    const std::optional<std::string> datagram = daemon_.next(kStartTimeout);
    ASSERT_TRUE(datagram) << "datagram " << i << "\n" << packetpump.output() << packetpump.errors();
    EXPECT_TRUE(well_formed_packet(*datagram)) << "datagram " << i;
  }
  EXPECT_TRUE(packetpump.running());
  EXPECT_EQ(packetpump.output(), "using interface qbxcam0\ndata connected\ndata active\n");
}

struct CamsimCase {
  const char* name;
  std::vector<std::string> camsim_arguments;
  int exit_code;
  std::string last_line;
};

class PacketpumpCamsimEndTest : public PacketpumpWithCamsimTest,
                                public ::testing::WithParamInterface<CamsimCase> {};

TEST_P(PacketpumpCamsimEndTest, EndsWithTheCodeOfItsCause) {
  const CamsimCase& row = GetParam();
  Process camsim = start_camsim(row.camsim_arguments);
  Process packetpump = start_packetpump();
  EXPECT_EQ(packetpump.wait_exit(10s), row.exit_code) << packetpump.output();
  const std::string output = packetpump.output();
  EXPECT_EQ(output.substr(output.size() - std::min(output.size(), row.last_line.size())), row.last_line);
}

INSTANTIATE_TEST_SUITE_P(
    , PacketpumpCamsimEndTest,
    ::testing::Values(CamsimCase{"RefusingCamera", {"--refuse"}, 5, "found illegal connection\n"},
                      CamsimCase{"CameraFallingSilent", {"--silent-after", "1500"}, 10, "data active\n"}),
    case_name<CamsimCase>);

}  // namespace
}  // namespace qbx::test
