#include "tools/relaysim/relay_socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "common/socket_buffer.h"

namespace qbx::relaysim {
namespace {

// The box sends a chunk of video as a burst of frames; they must not be lost
// in a small buffer while the server forwards the ones before.
constexpr int kReceiveBufferBytes = 4 << 20;

}  // namespace

std::optional<RelaySocket> RelaySocket::bind(const std::string& address, std::uint16_t port) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    errno = EINVAL;
    return std::nullopt;
  }
  UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    return std::nullopt;
  }
  set_socket_buffer(fd.get(), SocketBuffer::Receive, kReceiveBufferBytes);
  return RelaySocket(std::move(fd));
}

PeerAddress RelaySocket::local() const {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return peer_of(address);
}

bool RelaySocket::receive(int timeout_ms) {
  pollfd entry{fd_.get(), POLLIN, 0};
  if (poll(&entry, 1, timeout_ms) != 1) return false;
  sockaddr_in from{};
  socklen_t length = sizeof from;
  const ssize_t size = recvfrom(fd_.get(), buffer_.data(), buffer_.size(), MSG_DONTWAIT,
                                reinterpret_cast<sockaddr*>(&from), &length);
  if (size < 0 || from.sin_family != AF_INET) return false;
  size_ = static_cast<std::size_t>(size);
  sender_ = peer_of(from);
  return true;
}

// Never waits: a viewer that reads too slowly loses datagrams, not the others.
bool RelaySocket::send_to(const PeerAddress& peer, std::span<const std::uint8_t> bytes) {
  const sockaddr_in to = socket_address_of(peer);
  return sendto(fd_.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                reinterpret_cast<const sockaddr*>(&to), sizeof to) == static_cast<ssize_t>(bytes.size());
}

}  // namespace qbx::relaysim
