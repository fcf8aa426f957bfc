// Self-tests of the test sandbox (tests/sandbox) and of the support library:
// what every other test takes for granted. Each case runs in a sandbox of
// its own.
#include "tests/support/sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

#include "common/shared_records.h"
#include "common/unique_fd.h"

namespace qbx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kWait = 5s;

struct Mount {
  std::string fs_type;
  std::string source;
};

// The mount visible at `point`: the last one made there.
std::optional<Mount> visible_mount(const std::string& point) {
  std::ifstream table("/proc/self/mountinfo");
  std::optional<Mount> visible;
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mount_point, field;
    fields >> id >> parent >> device >> root >> mount_point;
    if (mount_point != point) continue;
    while (fields >> field && field != "-") {
    }
    Mount mount;
    fields >> mount.fs_type >> mount.source;
    visible = mount;
  }
  return visible;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> interface_names() {
  std::vector<std::string> names;
  struct if_nameindex* interfaces = if_nameindex();
  for (const struct if_nameindex* entry = interfaces; entry != nullptr && entry->if_index != 0; ++entry) {
    names.emplace_back(entry->if_name);
  }
  if_freenameindex(interfaces);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ipv4_addresses(const std::string& interface) {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || interface != entry->ifa_name) {
      continue;
    }
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text));
    addresses.emplace_back(text);
  }
  freeifaddrs(list);
  return addresses;
}

std::string shell_output(const std::string& command) {
  Process shell({"sh", "-c", command});
  EXPECT_EQ(shell.wait_exit(kWait), 0) << command;
  return shell.output();
}

// --- The sandbox ------------------------------------------------------------

TEST(Sandbox, HidesHostDirectoriesBehindItsOwnTmpfs) {
  struct HiddenDir {
    const char* path;
    const char* source;
    std::vector<std::string> entries;
  };
  const HiddenDir dirs[] = {
      {"/boot", "qbx-boot", {}},
      {"/run", "qbx-run", {"qbx-sandbox"}},
      {"/dev/shm", "qbx-shm", {}},
      {"/sys/devices/system/cpu", "qbx-cpu", {"cpu0"}},
  };
  for (const HiddenDir& dir : dirs) {
    SCOPED_TRACE(dir.path);
    const std::optional<Mount> mount = visible_mount(dir.path);
    ASSERT_TRUE(mount.has_value());
    EXPECT_EQ(mount->fs_type, "tmpfs");
    EXPECT_EQ(mount->source, dir.source);
    EXPECT_EQ(entries(dir.path), dir.entries);
  }
}

TEST(Sandbox, KeepsTheCpuGovernorSettingInside) {
  const char* governor = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_governor";
  shell_output(std::string("echo performance > ") + governor);
  EXPECT_EQ(read_file(governor), "performance\n");
}

TEST(Sandbox, RunsTheTestAsChildOfItsInit) {
  EXPECT_EQ(getppid(), 1);
  const std::optional<std::string> init = read_file("/proc/1/cmdline");
  ASSERT_TRUE(init.has_value());
  EXPECT_NE(init->find("sandbox-init"), std::string::npos);
}

TEST(Sandbox, HasOnlyItsOwnWorkingLoopback) {
  EXPECT_EQ(interface_names(), std::vector<std::string>{"lo"});
  // The daemon's command port: free here whatever runs on the host.
  const UniqueFd receiver = udp_socket({"127.0.0.1", 4242});
  const UniqueFd sender = udp_socket();
  ASSERT_TRUE(receiver && sender);
  ASSERT_TRUE(send_datagram(sender.get(), {"127.0.0.1", 4242}, "hello"));
  EXPECT_EQ(receive(receiver.get(), kWait), "hello");
}

TEST(Sandbox, StartsInTheWorkDirWithTheFixtureConfig) {
  EXPECT_EQ(fs::current_path(), work_dir());
  EXPECT_EQ(work_dir(), sandbox_dir() + "/work");
  const std::optional<std::string> config = read_file("quillerbandix.conf");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config, read_file(source_path("tests/sandbox/fixture/quillerbandix.conf")));
  EXPECT_NE(config->find("\ncamera_iface=\n"), std::string::npos)
      << "tests expect no camera link unless they set camera_iface";
}

TEST(Sandbox, ResolvesBoxToolsToStandIns) {
  for (const char* tool :
       {"killall", "mount", "umount", "reboot", "shutdown", "tvservice", "pidof", "ping", "iwlist"}) {
    EXPECT_EQ(shell_output(std::string("command -v ") + tool), sandbox_dir() + "/stubs/" + tool + "\n");
  }
  for (const char* tool : {"scripts/out-select", "scripts/out-timing", "scripts/sound-route",
                           "scripts/sound-level", "scripts/sound-agc", "bin/linkprobe"}) {
    EXPECT_EQ(access(tool, X_OK), 0) << tool;
  }
}

// --- Stand-ins --------------------------------------------------------------

TEST(StandIn, RecordsEachCallAsItsArgv) {
  struct Call {
    std::vector<std::string> argv;
    StubCall recorded;
  };
  const Call calls[] = {
      {{"killall", "-q", "-INT", "clipwriter"}, {"killall", "-q", "-INT", "clipwriter"}},
      {{"mount", "-o", "rw,remount", "/boot"}, {"mount", "-o", "rw,remount", "/boot"}},
      {{"tvservice", "-e", "CEA 16"}, {"tvservice", "-e", "CEA 16"}},
      {{"iwlist", "wlan0", "", "scan"}, {"iwlist", "wlan0", "", "scan"}},
      {{"ping", "tab\there", "two\nlines", "back\\slash\\t"},
       {"ping", "tab\there", "two\nlines", "back\\slash\\t"}},
      {{"reboot"}, {"reboot"}},
      {{"./scripts/out-select", "hdmi"}, {"out-select", "hdmi"}},
      {{"./bin/linkprobe", "wifi0"}, {"linkprobe", "wifi0"}},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.argv[0]);
    reset_stub(call.recorded[0]);
    Process(call.argv).wait_exit(kWait);
    EXPECT_EQ(stub_calls(call.recorded[0]), std::vector<StubCall>{call.recorded});
  }
}

TEST(StandIn, KeepsCallsInOrderUntilCleared) {
  shell_output("killall -q servoreader; killall -q padreader");
  EXPECT_EQ(stub_calls("killall"),
            (std::vector<StubCall>{{"killall", "-q", "servoreader"}, {"killall", "-q", "padreader"}}));
  clear_stub_calls("killall");
  EXPECT_TRUE(stub_calls("killall").empty());
}

TEST(StandIn, KeepsConcurrentCallsApart) {
  std::vector<StubCall> expected;
  std::vector<Process> calls;
  for (int i = 0; i < 16; ++i) {
    const std::string name = "worker-" + std::to_string(i) + std::string(500, 'x');
    expected.push_back({"killall", "-q", name});
    calls.emplace_back(std::vector<std::string>{"killall", "-q", name});
  }
  for (Process& call : calls) EXPECT_EQ(call.wait_exit(kWait), 0);
  std::vector<StubCall> recorded = stub_calls("killall");
  std::sort(recorded.begin(), recorded.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(recorded, expected);
}

TEST(StandIn, AnswersWithTheStatusAndOutputATestSets) {
  struct Reply {
    std::vector<std::string> argv;
    std::optional<int> status;
    std::optional<std::string> output;
    int expected_status;
  };
  const Reply replies[] = {
      {{"ping", "-c", "1", "192.0.2.10"}, std::nullopt, std::nullopt, 0},
      {{"pidof", "clipwriter"}, std::nullopt, std::nullopt, 1},  // found nothing
      {{"pidof", "clipwriter"}, 0, "412\n", 0},
      {{"ping", "-c", "1", "192.0.2.10"}, 1, std::nullopt, 1},
      {{"iwlist", "wlan0", "scan"}, std::nullopt, "Cell 01\n  ESSID:\"osmo 4\"\n", 0},
      {{"./scripts/sound-level", "80"}, 2, "no card\n", 2},
      {{"./bin/linkprobe"}, std::nullopt, "{\"quality\":\"70\"}", 0},
  };
  for (const Reply& reply : replies) {
    const std::string tool = fs::path(reply.argv[0]).filename().string();
    SCOPED_TRACE(tool);
    reset_stub(tool);
    if (reply.status) set_stub_status(tool, *reply.status);
    if (reply.output) set_stub_output(tool, *reply.output);
    Process call(reply.argv);
    EXPECT_EQ(call.wait_exit(kWait), reply.expected_status);
    EXPECT_EQ(call.output(), reply.output.value_or(""));
  }
}

// --- Process ----------------------------------------------------------------

TEST(Process, ReportsExitCodeOrEndingSignal) {
  struct Ending {
    const char* command;
    int exit_code;
  };
  const Ending endings[] = {
      {"exit 0", 0},
      {"exit 5", 5},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const Ending& ending : endings) {
    Process shell({"sh", "-c", ending.command});
    EXPECT_EQ(shell.wait_exit(kWait), ending.exit_code) << ending.command;
  }
}

TEST(Process, CapturesOutputAndErrorsApart) {
  Process shell({"sh", "-c", "echo out; echo err >&2; pwd"});
  ASSERT_EQ(shell.wait_exit(kWait), 0);
  EXPECT_EQ(shell.output(), "out\n" + work_dir() + "\n");
  EXPECT_EQ(shell.errors(), "err\n");
}

TEST(Process, WaitsForTextAndKillsItsGroupWhenDestroyed) {
  pid_t group = 0;
  {
    Process shell({"sh", "-c", "sleep 60 & echo ready; echo started >&2; wait"});
    ASSERT_TRUE(shell.wait_for_output("ready", kWait));
    ASSERT_TRUE(shell.wait_for_errors("started", kWait));
    EXPECT_TRUE(shell.running());
    EXPECT_FALSE(shell.wait_exit(10ms).has_value());
    group = shell.pid();
  }
  EXPECT_TRUE(wait_until([group] { return kill(-group, 0) != 0 && errno == ESRCH; }, kWait));
}

TEST(Process, SignalEndsIt) {
  Process sleeper({"sleep", "60"});
  ASSERT_TRUE(sleeper.signal(SIGINT));
  EXPECT_EQ(sleeper.wait_exit(kWait), 128 + SIGINT);
  EXPECT_FALSE(sleeper.signal(SIGINT));
}

TEST(Process, FailsTheTestForAProgramThatCannotStart) {
  EXPECT_NONFATAL_FAILURE(
      {
        Process missing({"qbx-no-such-program"});
        EXPECT_FALSE(missing.wait_exit(10ms).has_value());
      },
      "cannot start qbx-no-such-program");
}

// --- Shared memory ----------------------------------------------------------

TEST(SharedMapping, ViewsARecordThatAnotherProcessCreated) {
  {
    const UniqueFd fd(shm_open(kHudRecordName, O_RDWR | O_CREAT, 0666));
    ASSERT_TRUE(fd);
    ASSERT_EQ(ftruncate(fd.get(), kHudRecordSize), 0);
  }
  const SharedMapping writer(kHudRecordName);
  const SharedMapping reader(kHudRecordName);
  ASSERT_TRUE(writer.holds<HudRecord>() && reader.holds<HudRecord>());
  EXPECT_FALSE(writer.holds<ConfigRecord>()) << "a ConfigRecord is larger than /hud_mem";

  writer.as<HudRecord>().camera_disabled = 1;
  EXPECT_EQ(reader.as<HudRecord>().camera_disabled, 1);
  EXPECT_EQ(shm_size(kHudRecordName), kHudRecordSize);
}

TEST(SharedMapping, MapsNothingForAMissingObject) {
  EXPECT_FALSE(SharedMapping("/qbx_missing").mapped());
  EXPECT_EQ(shm_size("/qbx_missing"), std::nullopt);
}

// --- Camera rig -------------------------------------------------------------

struct Peer {
  const char* protocol;
  const char* address;
  std::uint16_t port;
};

const Peer kCameraPeers[] = {
    {"tcp", kCameraControlAddress, 5678},
    {"udp", kCameraVideoAddress, 9000},
    {"tcp", kCameraVideoAddress, 21},
};

Process start_peer(const CameraRig& rig, const Peer& peer) {
  Process process =
      rig.start_in_camera({socket_peer_path(), peer.protocol, peer.address, std::to_string(peer.port)});
  EXPECT_TRUE(process.wait_for_output("ready", kWait)) << process.errors();
  return process;
}

// Whether `text` comes back from the peer, seen from the box's side.
bool echoes(const Peer& peer, std::string_view text) {
  const Endpoint remote{peer.address, peer.port};
  if (std::string_view(peer.protocol) == "udp") {
    const UniqueFd connection = udp_socket();
    return connection && send_datagram(connection.get(), remote, text) &&
           receive(connection.get(), kWait) == text;
  }
  const UniqueFd connection = tcp_connect(remote, kWait);
  if (!connection || !send_all(connection.get(), text)) return false;
  std::string echoed;
  while (echoed.size() < text.size()) {
    const std::optional<std::string> chunk = receive(connection.get(), kWait);
    if (!chunk) return false;
    echoed += *chunk;
  }
  return echoed == text;
}

TEST(CameraRig, JoinsTheBoxToTheCameraAddresses) {
  CameraRig rig;
  ASSERT_TRUE(rig.ready());
  EXPECT_EQ(ipv4_addresses(CameraRig::box_interface()), std::vector<std::string>{kBoxCameraAddress});
  std::vector<Process> peers;
  for (const Peer& peer : kCameraPeers) peers.push_back(start_peer(rig, peer));
  for (const Peer& peer : kCameraPeers) {
    EXPECT_TRUE(echoes(peer, "camera packet")) << peer.protocol << " " << peer.address << ":" << peer.port;
  }
}

TEST(CameraRig, DownRemovesTheRigAndEndsItsProcesses) {
  CameraRig rig;
  ASSERT_TRUE(rig.ready());
  Process peer = start_peer(rig, kCameraPeers[0]);
  ASSERT_TRUE(echoes(kCameraPeers[0], "before"));

  rig.down();
  EXPECT_EQ(peer.wait_exit(kWait), 128 + SIGKILL);
  EXPECT_EQ(if_nametoindex(CameraRig::box_interface().c_str()), 0u);
  EXPECT_FALSE(tcp_connect({kCameraControlAddress, 5678}, 1s));

  CameraRig again;
  EXPECT_TRUE(again.ready()) << "the rig comes up again after down";
}

}  // namespace
}  // namespace qbx::test
