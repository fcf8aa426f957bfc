#include "framepump/camera_connection.h"

#include <netdb.h>
#include <sys/socket.h>

#include <memory>

#include "common/log.h"

namespace qbx::framepump {
namespace {

constexpr int kReceiveBufferBytes = 10'000'000;

struct FreeAddresses {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using Addresses = std::unique_ptr<addrinfo, FreeAddresses>;

}  // namespace

std::optional<UDTSOCKET> connect_to_camera(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  const Addresses camera(found);
  if (resolved != 0) {
    log_line("error: %s\n", gai_strerror(resolved));
    return std::nullopt;
  }
  const UDTSOCKET socket = UDT::socket(camera->ai_family, camera->ai_socktype, camera->ai_protocol);
  const bool connected =
      socket != UDT::INVALID_SOCK &&
      UDT::setsockopt(socket, 0, UDT_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes) !=
          UDT::ERROR &&
      UDT::setsockopt(socket, 0, UDP_RCVBUF, &kReceiveBufferBytes, sizeof kReceiveBufferBytes) !=
          UDT::ERROR &&
      UDT::connect(socket, camera->ai_addr, static_cast<int>(camera->ai_addrlen)) != UDT::ERROR;
  if (!connected) {
    log_line("error: %s\n", UDT::getlasterror_desc());
    if (socket != UDT::INVALID_SOCK) UDT::close(socket);
    return std::nullopt;
  }
  return socket;
}

}  // namespace qbx::framepump
