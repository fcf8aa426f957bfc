// The client of the relay server that reaches remote viewers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "daemon/state/records.h"
#include "daemon/viewer/relay_link.h"

namespace qbx {

class RelayClient final : public RelayLink {
 public:
  explicit RelayClient(Records& records) : records_(records) {}
  RelayClient(const RelayClient&) = delete;
  RelayClient& operator=(const RelayClient&) = delete;

  void start_relay_client();
  // Called by the status loop on every pass.
  void relay_keepalive();
  // One datagram to the relay server from the relay client's socket.
  void send_to_relay(const std::uint8_t* datagram, std::size_t length) override;

 private:
  Records& records_;
};

}  // namespace qbx
