// A UDP peer of the relay server, the box or a remote viewer: an IPv4
// address and port as the socket reports them.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace qbx::relaysim {

struct PeerAddress {
  std::uint32_t ip = 0;    // network byte order, as in sockaddr_in
  std::uint16_t port = 0;  // host byte order

  bool operator==(const PeerAddress&) const = default;
};

PeerAddress peer_of(const sockaddr_in& address);
sockaddr_in socket_address_of(const PeerAddress& peer);
// "127.0.0.1:4242"
std::string peer_text(const PeerAddress& peer);

}  // namespace qbx::relaysim
