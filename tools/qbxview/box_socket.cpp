#include "tools/qbxview/box_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "common/socket_buffer.h"

namespace qbx::qbxview {
namespace {

// The box sends a chunk of video as a burst of frames; a viewer that is not
// scheduled for a moment must not lose them in a small socket buffer.
constexpr int kReceiveBufferBytes = 8 << 20;

}  // namespace

std::optional<BoxSocket> BoxSocket::connect(const std::string& host, std::uint16_t port) {
  sockaddr_in box{};
  box.sin_family = AF_INET;
  box.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &box.sin_addr) != 1) {
    errno = EINVAL;
    return std::nullopt;
  }
  UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&box), sizeof box) != 0) {
    return std::nullopt;
  }
  set_socket_buffer(fd.get(), SocketBuffer::Receive, kReceiveBufferBytes);
  return BoxSocket(std::move(fd));
}

BoxSocket::Sent BoxSocket::send(std::span<const std::uint8_t> bytes) const {
  if (::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    return Sent::Yes;
  }
  return errno == ECONNREFUSED ? Sent::Refused : Sent::Failed;
}

BoxSocket::Received BoxSocket::receive(std::chrono::milliseconds timeout, const sigset_t& wait_mask) {
  pollfd entry{fd_.get(), POLLIN, 0};
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  const timespec wait{seconds.count(), std::chrono::nanoseconds(timeout - seconds).count()};
  if (ppoll(&entry, 1, &wait, &wait_mask) != 1) return Received::Nothing;
  const ssize_t size = recv(fd_.get(), buffer_.data(), buffer_.size(), MSG_DONTWAIT);
  if (size < 0) return errno == ECONNREFUSED ? Received::Refused : Received::Nothing;
  size_ = static_cast<std::size_t>(size);
  return Received::Datagram;
}

}  // namespace qbx::qbxview
