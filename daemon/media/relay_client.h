// The relay client: the viewer link's way out to viewers behind the relay
// server. It opens no session, so it keeps nothing alive and hands no frame
// over.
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
  void send_to_relay(const std::uint8_t* datagram, std::size_t length) override;

 private:
  Records& records_;
};

}  // namespace qbx
