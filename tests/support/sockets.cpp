#include "tests/support/sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

namespace qbx::test {
namespace {

std::optional<sockaddr_in> ipv4(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  if (inet_pton(AF_INET, endpoint.address.c_str(), &address.sin_addr) != 1) return std::nullopt;
  return address;
}

const sockaddr* as_sockaddr(const sockaddr_in& address) {
  return reinterpret_cast<const sockaddr*>(&address);
}

int milliseconds(std::chrono::milliseconds timeout) {
  return static_cast<int>(timeout.count());
}

bool wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd entry{fd, events, 0};
  return poll(&entry, 1, milliseconds(timeout)) == 1;
}

}  // namespace

UniqueFd udp_socket(const Endpoint& local) {
  const std::optional<sockaddr_in> address = ipv4(local);
  UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!address || !fd || bind(fd.get(), as_sockaddr(*address), sizeof(*address)) != 0) return {};
  return fd;
}

UniqueFd tcp_connect(const Endpoint& remote, std::chrono::milliseconds timeout) {
  const std::optional<sockaddr_in> address = ipv4(remote);
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!address || !fd) return {};
  if (connect(fd.get(), as_sockaddr(*address), sizeof(*address)) != 0 &&
      (errno != EINPROGRESS || !wait_for(fd.get(), POLLOUT, timeout))) {
    return {};
  }
  int error = 0;
  socklen_t length = sizeof(error);
  getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
  return error == 0 ? std::move(fd) : UniqueFd();
}

bool send_datagram(int fd, const Endpoint& to, std::string_view bytes) {
  const std::optional<sockaddr_in> address = ipv4(to);
  return address && sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL, as_sockaddr(*address),
                           sizeof(*address)) == static_cast<ssize_t>(bytes.size());
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT, std::chrono::seconds(5))) return false;
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> receive(int fd, std::chrono::milliseconds timeout) {
  if (!wait_for(fd, POLLIN, timeout)) return std::nullopt;
  // Tests keep thousands of datagrams: each gets only the bytes it holds.
  thread_local std::vector<char> buffer(65536);
  const ssize_t size = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (size <= 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(size));
}

}  // namespace qbx::test

namespace qbx::test {

std::uint16_t local_port(int fd) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

}  // namespace qbx::test
