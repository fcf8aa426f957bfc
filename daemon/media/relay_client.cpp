#include "daemon/media/relay_client.h"

#include "common/log.h"

namespace qbx {

void RelayClient::start_relay_client() {
  log_line("Init P2P client\n");
}

// No session: nothing to keep alive.
void RelayClient::relay_keepalive() {}

// Without a session no frame is handed over.
void RelayClient::send_to_relay(const std::uint8_t*, std::size_t) {}

}  // namespace qbx
