// What the system tests of livecastd, the box's RTSP server, share: the
// real chain that feeds it (camsim's video through framepump and the daemon
// to UDP 3005), the daemon alone for its setting, RTSP clients (ffprobe, and
// a small client of our own that sees each RTP packet and when it came), and
// what the tests look at in /proc.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"
#include "tests/support/rtsp_client.h"
#include "tests/support/sandbox.h"

namespace qbx::test {

inline const Endpoint kRtspServer{"127.0.0.1", 8554};
inline constexpr const char* kRtspPath = "/live";
inline constexpr int kMaxRtspClients = 16;
inline constexpr std::uint16_t kRtspVideoPort = 3005;
// Only a failing run waits these out.
inline constexpr std::chrono::milliseconds kAnswerTimeout{5000};
// The first camsim of a machine makes its clip first.
inline constexpr std::chrono::milliseconds kFirstStreamTimeout{90000};
inline constexpr std::chrono::milliseconds kPictureTimeout{10000};
inline constexpr std::chrono::milliseconds kProbeTimeout{60000};
// The daemon publishes the record every 3 s; livecastd looks every second.
inline constexpr std::chrono::milliseconds kSettingTimeout{15000};

// RestartSec of the unit that starts livecastd on the box; negative when
// the unit names none.
std::chrono::milliseconds unit_restart_delay();
// The CPU time the process has used so far.
std::chrono::milliseconds cpu_time(pid_t pid);

// Established connections to the server's port, from the server's side.
int connections_to_server();
// A UDP socket of this network namespace is bound to the port.
bool udp_port_bound(std::uint16_t port);
// A TCP socket that listens on the server's port before livecastd can;
// invalid when it cannot.
UniqueFd take_server_port();

bool answers_describe();
bool answers_options();
bool refuses_connections();

bool register_with_daemon(const TestViewer& viewer);
void send_rtsp_setting(const TestViewer& viewer, bool enabled);

// The first picture that begins with a key frame, as one client got it.
struct FirstKeyPicture {
  RtspClock::time_point whole{};     // its last packet came
  bool with_parameter_sets = false;  // SPS and PPS in the same picture, before its first slice
  int pictures_before = 0;
};

std::optional<FirstKeyPicture> first_key_picture(RtspClient& client);
// A picture that began with a key frame: which of those read it was (0 the
// first) and when it was whole.
struct KeyPicture {
  int number = 0;
  RtspClock::time_point whole{};
};

// Reads a client's stream until `pictures` more pictures are whole; those
// of them that began with a key frame.
std::vector<KeyPicture> follow_pictures(RtspClient& client, int pictures);

// What ffprobe decoded of the stream, picture by picture.
struct DecodedPicture {
  bool key = false;
  int width = 0;
  int height = 0;
};

// ffprobe reading four seconds of the stream over `transport` ("tcp" or
// "udp"), every decoded picture on a line of its own.
Process start_probe(const std::string& transport);
std::vector<DecodedPicture> decoded_pictures(const std::string& probe_output);

// camsim's video through packetpump's camera status, framepump and the
// daemon, which feeds UDP 3005 while rtsp_enabled is on.
class LivecastdChainTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_chain({})); }
  void start_chain(const std::vector<std::string>& camsim_options);
  std::string logs() const;

  CameraRig rig_;
  std::optional<Process> camsim_;
  std::optional<Process> daemon_;
  std::optional<Process> packetpump_;
  std::optional<Process> framepump_;
};

// A camera that sends its parameter sets once, in front of its first
// picture: a client that joins later gets them only from livecastd.
class LivecastdParameterSetsOnceTest : public LivecastdChainTest {
 protected:
  void SetUp() override;
};

// The daemon alone: no video is needed to see whether livecastd listens.
class LivecastdSettingTest : public ::testing::Test {
 protected:
  void start_daemon(const char* config);
  void set_rtsp(bool enabled) const { send_rtsp_setting(viewer_, enabled); }
  // Waits for two more of the daemon's publications of the record.
  bool wait_two_passes() const;

  std::optional<Process> daemon_;
  TestViewer viewer_;
};

}  // namespace qbx::test
