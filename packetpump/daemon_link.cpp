#include "packetpump/daemon_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace qbx::packetpump {
namespace {

sockaddr_in daemon_address() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(5001);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

UniqueFd open_daemon_socket() {
  return UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

bool send_to_daemon(int daemon, const std::uint8_t* packet, std::size_t length) {
  const sockaddr_in to = daemon_address();
  return sendto(daemon, packet, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(length);
}

}  // namespace qbx::packetpump
