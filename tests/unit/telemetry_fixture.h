// The telemetry on the real packet link socket (127.0.0.1:5001 of the
// sandbox): the test plays packetpump with UDP sockets of its own, sending
// the camera's pushes and reading what the box sends back, and a registered
// test viewer reads the status messages. The telemetry thread is not
// started; each push is handed to one pass of its receive loop.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/camera_packet.h"
#include "daemon/media/media_listing.h"
#include "daemon/telemetry/telemetry.h"
#include "tests/support/fake_clock.h"
#include "tests/support/sandbox.h"

namespace qbx::test {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// A push as the camera sends it: sender 0x01 to the box (0x02), command
// type 0, the command set and id, fields at their packet offsets, and the
// sequence number and CRC-16 when sealed.
class PushPacket {
 public:
  explicit PushPacket(std::uint8_t length, std::uint8_t set = 0x02, std::uint8_t id = 0x80) : bytes_(length) {
    const auto header = packet_header(length);
    std::copy(header.begin(), header.end(), bytes_.begin());
    bytes_[4] = 0x01;
    bytes_[5] = 0x02;
    bytes_[9] = set;
    bytes_[10] = id;
  }

  PushPacket& u8(std::size_t at, std::uint8_t value) {
    bytes_.at(at) = value;
    return *this;
  }
  PushPacket& u16(std::size_t at, std::uint16_t value) { return little_endian(at, value, 2); }
  PushPacket& u24(std::size_t at, std::uint32_t value) { return little_endian(at, value, 3); }
  PushPacket& u32(std::size_t at, std::uint32_t value) { return little_endian(at, value, 4); }
  PushPacket& f32(std::size_t at, float value) { return u32(at, std::bit_cast<std::uint32_t>(value)); }

  Bytes sealed() const {
    Bytes packet = bytes_;
    seal_packet(packet.data(), packet.size(), 0);
    return packet;
  }

 private:
  PushPacket& little_endian(std::size_t at, std::uint32_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) u8(at + i, static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }

  Bytes bytes_;
};

// A datagram that brings the link up and is no push (its length byte is
// wrong).
inline Bytes no_push() {
  return {0x55, 0x20, 0x04, 0x00, 0x01, 0x02};
}

class TelemetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    link_.init_camera_link();
    viewers_.attach_socket(viewer_sender_.get());
    ASSERT_TRUE(viewers_.register_client("127.0.0.1", local_port(viewer_.get()), 0));
  }

  // Sends `datagram` from the socket `from` (packetpump by default) to the
  // link socket and runs one pass of the telemetry thread on it.
  Telemetry::Received deliver(const Bytes& datagram, int from = -1) {
    if (from < 0) from = pump_.get();
    const std::string bytes(datagram.begin(), datagram.end());
    EXPECT_TRUE(send_datagram(from, {"127.0.0.1", CameraLink::kPort}, bytes));
    pollfd link{link_.socket(), POLLIN, 0};
    if (poll(&link, 1, 2000) != 1) {
      ADD_FAILURE() << "the datagram did not reach the link socket";
      return Telemetry::Received::Nothing;
    }
    return telemetry_.receive_datagram();
  }

  // The status messages that reached the viewer since the last call, type
  // byte first.
  std::vector<Bytes> messages() {
    std::vector<Bytes> received;
    while (const auto datagram = receive(viewer_.get(), 100ms)) {
      const auto frame = parse_frame(*datagram);
      if (!frame || frame->channel != 0) {
        ADD_FAILURE() << "a status frame on channel 0";
        continue;
      }
      received.emplace_back(frame->payload.begin(), frame->payload.end());
    }
    return received;
  }

  // The packets that the box sent back to `pump` since the last call.
  std::vector<Bytes> packets_back(int pump = -1) {
    if (pump < 0) pump = pump_.get();
    std::vector<Bytes> packets;
    while (const auto datagram = receive(pump, 100ms))
      packets.emplace_back(datagram->begin(), datagram->end());
    return packets;
  }

  // Brings the link up with a datagram that is no push, and forgets what
  // that sent.
  void link_up() {
    deliver(no_push());
    ASSERT_TRUE(link_.data_link_up());
    messages();
    packets_back();
  }

  HudRecord hud_{};
  Records records_{hud_};
  ConfigRecord& config_ = records_.config_record();
  CameraPresence presence_{records_};
  FakeClock clock_{-2'000'000'000};  // now_ms is negative for half of every 49 days
  CameraState camera_;
  MotionState motion_;
  ViewerLink viewers_{records_, clock_};
  MediaListing media_{records_};
  CameraLink link_{records_};
  CameraOperations operations_{link_, records_, camera_, motion_, media_};
  Telemetry telemetry_{link_, records_, presence_, camera_, motion_, viewers_, operations_, clock_};
  UniqueFd viewer_sender_ = udp_socket({"127.0.0.1", 0});
  UniqueFd viewer_ = udp_socket({"127.0.0.1", 0});
  UniqueFd pump_ = udp_socket({"127.0.0.1", 0});
};

}  // namespace qbx::test
