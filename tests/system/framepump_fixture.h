// What the system tests of framepump and of camsim's video side share: the
// camera rig with camsim serving video in it, the loopback ports that
// framepump feeds, a UDT client, and framepump itself.
#pragma once

#include <gtest/gtest.h>
#include <udt/udt.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared_records.h"
#include "common/unique_fd.h"
#include "tests/support/sandbox.h"

namespace qbx::test {

inline constexpr std::chrono::milliseconds kStartTimeout{5000};
// The first camsim of a machine makes its clip with ffmpeg first.
inline constexpr std::chrono::milliseconds kVideoStartTimeout{60000};
inline constexpr std::chrono::milliseconds kStreamTimeout{10000};
inline constexpr Endpoint kVideoServer{"127.0.0.1", 9000};
inline constexpr Endpoint kCameraVideo{"192.168.1.3", 9000};

// Rows of a table of cases carry a `name`, which names their tests.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// True when `tool -version` runs; a test that needs it skips otherwise.
bool tool_available(const std::string& tool);
#define QBX_REQUIRE_TOOL(tool) \
  if (!::qbx::test::tool_available(tool)) GTEST_SKIP() << tool << " is not installed"

std::string keyframe_prefix();
// Where `part` occurs in `text`, in order.
std::vector<std::size_t> positions(const std::string& text, std::string_view part);
// One of the two starts the other: two copies of one stream taken at
// different moments.
bool same_stream(const std::string& a, const std::string& b);
// "received N bytes" lines of framepump -v, in order.
std::vector<std::size_t> read_sizes(const std::string& errors);

// A loopback UDP port that keeps every datagram that reaches it.
class DatagramSink {
 public:
  explicit DatagramSink(std::uint16_t port);

  bool ready() const { return static_cast<bool>(socket_); }
  // What has arrived so far, one string per datagram.
  const std::vector<std::string>& datagrams();
  // All of them, one after the other.
  const std::string& bytes();

 private:
  void drain();

  UniqueFd socket_;
  std::vector<std::string> datagrams_;
  std::string bytes_;
};

// A UDT client in stream mode that keeps every byte it receives.
class UdtClient {
 public:
  // Tries to connect until `timeout`. A `receive_buffer` (bytes) other than 0
  // sizes the client's UDT and UDP receive buffers: with small ones, a client
  // that does not read holds up its server soon.
  UdtClient(const Endpoint& server, std::chrono::milliseconds timeout, int receive_buffer = 0);
  UdtClient(const UdtClient&) = delete;
  UdtClient& operator=(const UdtClient&) = delete;
  ~UdtClient();

  bool connected() const { return socket_ != UDT::INVALID_SOCK; }
  // What has arrived so far.
  const std::string& bytes();
  // The server has ended the connection.
  bool closed();

 private:
  void drain();

  UDTSOCKET socket_ = UDT::INVALID_SOCK;
  std::string bytes_;
  bool closed_ = false;
};

// camsim in the camera rig, with its video side on and `options` added;
// waits until it serves video.
Process start_camsim(const CameraRig& rig, std::vector<std::string> options = {});
Process start_framepump(const std::vector<std::string>& arguments);

// The rig is up, the loopback ports are bound and the HudRecord exists with
// the camera enabled.
class FramepumpTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // camsim with `camsim_options`, then framepump -i qbxcam0 -v with
  // `options`, connected to it.
  Process start_streaming(std::vector<std::string> camsim_options = {},
                          std::vector<std::string> options = {});
  // Waits until the local copy holds `count` keyframes.
  bool wait_for_keyframes(std::size_t count);

  CameraRig rig_;
  std::optional<Process> camsim_;
  HudRecord* hud_ = nullptr;
  DatagramSink local_{30000};
  DatagramSink recording_{3010};
  DatagramSink daemon_{5000};
};

}  // namespace qbx::test
