#include "tools/relaysim/peer_address.h"

#include <arpa/inet.h>

namespace qbx::relaysim {

PeerAddress peer_of(const sockaddr_in& address) {
  return PeerAddress{address.sin_addr.s_addr, ntohs(address.sin_port)};
}

sockaddr_in socket_address_of(const PeerAddress& peer) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = peer.ip;
  address.sin_port = htons(peer.port);
  return address;
}

std::string peer_text(const PeerAddress& peer) {
  in_addr address{};
  address.s_addr = peer.ip;
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &address, text, sizeof text);
  return std::string(text) + ":" + std::to_string(peer.port);
}

}  // namespace qbx::relaysim
