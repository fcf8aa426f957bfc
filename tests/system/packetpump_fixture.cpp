#include "tests/system/packetpump_fixture.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include "common/camera_packet.h"

namespace qbx::test {

std::string camera_packet(std::string_view payload, std::uint8_t sequence) {
  const std::size_t length = kPacketOverhead + payload.size();
  std::string packet(length, '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(packet.data());
  const auto header = packet_header(static_cast<std::uint8_t>(length));
  std::copy(header.begin(), header.end(), bytes);
  bytes[4] = 0x01;  // the camera
  bytes[5] = 0x02;  // the daemon
  bytes[8] = 0x00;
  bytes[9] = 0x02;
  bytes[10] = 0x80;
  std::copy(payload.begin(), payload.end(), packet.begin() + kPacketHeaderSize);
  seal_packet(bytes, length, sequence);
  return packet;
}

FakeDaemon::FakeDaemon() : socket_(udp_socket({"127.0.0.1", 5001})) {
  // Long streams arrive faster than a test may read them.
  const int size = 16 << 20;
  if (socket_) setsockopt(socket_.get(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
}

std::optional<std::string> FakeDaemon::next(std::chrono::milliseconds timeout) {
  pollfd entry{socket_.get(), POLLIN, 0};
  if (poll(&entry, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
  socklen_t size = sizeof peer_;
  const ssize_t n = recvfrom(socket_.get(), buffer_.data(), buffer_.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&peer_), &size);
  if (n < 0) return std::nullopt;
  return std::string(buffer_.data(), static_cast<std::size_t>(n));
}

bool FakeDaemon::reply(std::string_view datagram) const {
  return peer_.sin_port != 0 &&
         sendto(socket_.get(), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&peer_),
                sizeof peer_) == static_cast<ssize_t>(datagram.size());
}

std::size_t occurrences(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

Process start_packetpump(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{bin_path("packetpump")};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Process(std::move(argv));
}

void PacketpumpTest::SetUp() {
  ASSERT_TRUE(rig_.ready());
  ASSERT_TRUE(camera_.listening());
  ASSERT_TRUE(daemon_.ready());
}

Process PacketpumpTest::start_connected(std::vector<std::string> arguments) {
  Process packetpump = start_packetpump(std::move(arguments));
  EXPECT_TRUE(camera_.accept(kStartTimeout)) << packetpump.output() << packetpump.errors();
  EXPECT_TRUE(packetpump.wait_for_output("data connected\n", kStartTimeout)) << packetpump.output();
  return packetpump;
}

}  // namespace qbx::test
