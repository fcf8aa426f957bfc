#include "daemon/media/loopback_udp.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>

#include "common/socket_buffer.h"

namespace qbx {

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

UniqueFd open_udp_socket() {
  return UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

UniqueFd bind_loopback_udp(std::uint16_t port) {
  UniqueFd fd = open_udp_socket();
  const sockaddr_in local = loopback_address(port);
  if (fd) static_cast<void>(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local));
  return fd;
}

std::optional<std::size_t> receive_datagrams(int fd, mmsghdr* messages, unsigned count) {
  for (;;) {
    const int received = ::recvmmsg(fd, messages, count, MSG_WAITFORONE, nullptr);
    if (received >= 0) return static_cast<std::size_t>(received);
    if (errno != EINTR) return std::nullopt;
  }
}

void set_socket_buffers(int fd, int bytes) {
  set_socket_buffer(fd, SocketBuffer::Receive, bytes);
  set_socket_buffer(fd, SocketBuffer::Send, bytes);
}

}  // namespace qbx
