// The way out to viewers that are reached through the relay server: the relay
// client, which sits above the viewer link and is attached to it at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx {

class RelayLink {
 public:
  // One datagram to the relay server.
  virtual void send_to_relay(const std::uint8_t* datagram, std::size_t length) = 0;

 protected:
  ~RelayLink() = default;
};

}  // namespace qbx
