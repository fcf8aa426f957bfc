#include "bench/minimal_pump.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <udt/udt.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/unique_fd.h"
#include "framepump/camera_connection.h"

namespace qbx::bench {
namespace {

constexpr std::size_t kLargestRead = 300000;
constexpr std::size_t kLargestDatagram = 60000;
constexpr int kSendBuffer = 3'000'000;  // framepump's
constexpr std::uint16_t kPorts[] = {30000, 5000};

}  // namespace

void run_minimal_pump() {
  UniqueFd out(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  setsockopt(out.get(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  UDT::startup();
  const std::optional<UDTSOCKET> camera = framepump::connect_to_camera("192.168.1.3", 9000);
  if (!out || !camera) _exit(1);
  sockaddr_in to[std::size(kPorts)] = {};
  for (std::size_t i = 0; i < std::size(kPorts); ++i) {
    to[i].sin_family = AF_INET;
    to[i].sin_port = htons(kPorts[i]);
    to[i].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  std::vector<char> chunk(kLargestRead);
  for (;;) {
    const int received = UDT::recv(*camera, chunk.data(), static_cast<int>(chunk.size()), 0);
    if (received <= 0) _exit(1);
    const auto length = static_cast<std::size_t>(received);
    for (const sockaddr_in& port : to) {
      for (std::size_t at = 0; at < length; at += kLargestDatagram) {
        const std::size_t size = length - at < kLargestDatagram ? length - at : kLargestDatagram;
        if (::sendto(out.get(), chunk.data() + at, size, 0, reinterpret_cast<const sockaddr*>(&port),
                     sizeof port) != static_cast<ssize_t>(size))
          _exit(1);
      }
    }
  }
}

}  // namespace qbx::bench
