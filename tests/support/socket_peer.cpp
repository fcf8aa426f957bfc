// qbx_socket_peer tcp|udp ADDRESS PORT: a stand-in server for tests. Listens
// on ADDRESS:PORT, prints "ready" once it does, and echoes every datagram to
// its sender, or every byte of each TCP connection (one at a time) to it.
// Runs until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/unique_fd.h"

namespace {

using qbx::UniqueFd;

sockaddr* as_sockaddr(sockaddr_in& address) {
  return reinterpret_cast<sockaddr*>(&address);
}

UniqueFd bound_socket(int type, const char* address_text, const char* port_text) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port_text)));
  UniqueFd fd(socket(AF_INET, type, 0));
  const int reuse = 1;
  if (!fd || inet_pton(AF_INET, address_text, &address.sin_addr) != 1 ||
      setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) != 0 ||
      bind(fd.get(), as_sockaddr(address), sizeof(address)) != 0) {
    std::perror("qbx_socket_peer: bind");
    return {};
  }
  return fd;
}

void announce_ready() {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
}

int echo_datagrams(const UniqueFd& fd) {
  announce_ready();
  char buffer[65536];
  for (;;) {
    sockaddr_in sender{};
    socklen_t length = sizeof(sender);
    const ssize_t size = recvfrom(fd.get(), buffer, sizeof(buffer), 0, as_sockaddr(sender), &length);
    if (size >= 0) sendto(fd.get(), buffer, static_cast<std::size_t>(size), 0, as_sockaddr(sender), length);
  }
}

void echo_connection(const UniqueFd& connection) {
  char buffer[65536];
  for (;;) {
    const ssize_t size = read(connection.get(), buffer, sizeof(buffer));
    if (size <= 0) return;
    if (send(connection.get(), buffer, static_cast<std::size_t>(size), MSG_NOSIGNAL) != size) return;
  }
}

int echo_connections(const UniqueFd& fd) {
  if (listen(fd.get(), 8) != 0) {
    std::perror("qbx_socket_peer: listen");
    return 1;
  }
  announce_ready();
  for (;;) {
    const UniqueFd connection(accept(fd.get(), nullptr, nullptr));
    if (connection) echo_connection(connection);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view protocol = argc == 4 ? argv[1] : "";
  if (protocol != "tcp" && protocol != "udp") {
    std::fputs("usage: qbx_socket_peer tcp|udp ADDRESS PORT\n", stderr);
    return 2;
  }
  const UniqueFd fd = bound_socket(protocol == "tcp" ? SOCK_STREAM : SOCK_DGRAM, argv[2], argv[3]);
  if (!fd) return 1;
  return protocol == "tcp" ? echo_connections(fd) : echo_datagrams(fd);
}
