// What the system tests of packetpump share: the camera rig with the test
// playing the camera, a fake daemon on the packet link port, camera packets,
// and packetpump itself.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_camera.h"

namespace qbx::test {

inline constexpr std::chrono::milliseconds kStartTimeout{5000};
inline constexpr Endpoint kTapPort{"127.0.0.1", 6789};

// A camera packet around `payload` (at most 242 bytes), CRCs correct.
std::string camera_packet(std::string_view payload, std::uint8_t sequence = 0);

// The daemon's end of the packet link, UDP 127.0.0.1:5001. Like the daemon,
// it answers to the source of the last datagram it received.
class FakeDaemon {
 public:
  FakeDaemon();

  bool ready() const { return static_cast<bool>(socket_); }
  int fd() const { return socket_.get(); }
  // The next datagram; nothing on time-out.
  std::optional<std::string> next(std::chrono::milliseconds timeout);
  bool reply(std::string_view datagram) const;

 private:
  UniqueFd socket_;
  sockaddr_in peer_{};
  std::array<char, 65536> buffer_{};
};

// Rows of a table of cases carry a `name`, which names their tests.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// How often `part` occurs in `text`.
std::size_t occurrences(const std::string& text, std::string_view part);

Process start_packetpump(const std::vector<std::string>& arguments = {"-i", "qbxcam0"});

// The rig is up, the test's camera listens and the fake daemon is bound.
class PacketpumpTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Starts packetpump and waits until it has connected to the camera.
  Process start_connected(std::vector<std::string> arguments = {"-i", "qbxcam0"});

  CameraRig rig_;
  ScriptedCamera camera_;
  FakeDaemon daemon_;
};

}  // namespace qbx::test
