#include "framepump/video_server.h"

#include <netdb.h>
#include <sys/socket.h>

#include <memory>

#include "common/log.h"
#include "common/unpaced_congestion.h"

namespace qbx::framepump {
namespace {

constexpr const char* kService = "9000";
constexpr int kBacklog = 10;
constexpr bool kNeverBlock = false;

struct FreeAddresses {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using Addresses = std::unique_ptr<addrinfo, FreeAddresses>;

Addresses resolve_service() {
  addrinfo hints{};
  hints.ai_flags = AI_PASSIVE;
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(nullptr, kService, &hints, &found) != 0) return nullptr;
  return Addresses(found);
}

// Writes "bind: <reason>\n" when the socket cannot be made or bound. The
// clients it accepts inherit its congestion class, send buffer (which can
// only be set before the socket is bound) and non-blocking sends.
UDTSOCKET open_server(const addrinfo& local) {
  const UDTSOCKET server = UDT::socket(local.ai_family, local.ai_socktype, local.ai_protocol);
  CCCFactory<UnpacedCongestion> congestion;
  if (server != UDT::INVALID_SOCK &&
      UDT::setsockopt(server, 0, UDT_CC, &congestion, sizeof congestion) != UDT::ERROR &&
      UDT::setsockopt(server, 0, UDT_SNDBUF, &kClientSendBuffer, sizeof kClientSendBuffer) != UDT::ERROR &&
      UDT::setsockopt(server, 0, UDT_SNDSYN, &kNeverBlock, sizeof kNeverBlock) != UDT::ERROR &&
      UDT::bind(server, local.ai_addr, static_cast<int>(local.ai_addrlen)) != UDT::ERROR) {
    return server;
  }
  log_line("bind: %s\n", UDT::getlasterror_desc());
  if (server != UDT::INVALID_SOCK) UDT::close(server);
  return UDT::INVALID_SOCK;
}

// A replaced client is closed at once, whatever it has not received yet: it
// gets nothing more, and learns so from the end of its connection.
void close_replaced(UDTSOCKET client) {
  if (client == UDT::INVALID_SOCK) return;
  const linger no_linger{0, 0};
  UDT::setsockopt(client, 0, UDT_LINGER, &no_linger, sizeof no_linger);
  UDT::close(client);
}

}  // namespace

std::optional<UDTSOCKET> open_video_server() {
  log_line("Starting video server\n");
  const Addresses local = resolve_service();
  if (!local) {
    log_line("illegal port number or port is busy\n");
    return std::nullopt;
  }
  const UDTSOCKET server = open_server(*local);
  if (server == UDT::INVALID_SOCK) return std::nullopt;
  log_line("server is ready at port: %s\n", kService);
  if (UDT::listen(server, kBacklog) == UDT::ERROR) {
    log_line("listen %s\n", UDT::getlasterror_desc());
    return std::nullopt;
  }
  return server;
}

void serve_video_clients(PumpState& state, UDTSOCKET server) {
  for (;;) {
    sockaddr_storage peer{};
    int peer_size = sizeof peer;
    const UDTSOCKET client = UDT::accept(server, reinterpret_cast<sockaddr*>(&peer), &peer_size);
    if (client == UDT::INVALID_SOCK) {
      state.client_attached.store(false);
      log_line("client accept %s\n", UDT::getlasterror_desc());
      return;
    }
    // StreamThread must never wait for a client (see ClientFeed); one whose
    // sends could block is not served.
    if (UDT::setsockopt(client, 0, UDT_SNDSYN, &kNeverBlock, sizeof kNeverBlock) == UDT::ERROR) {
      close_replaced(client);
      continue;
    }
    const UDTSOCKET replaced = state.video_client.exchange(client);
    state.client_attached.store(false);
    close_replaced(replaced);
    char host[1025] = {};
    char port[32] = {};
    getnameinfo(reinterpret_cast<const sockaddr*>(&peer), static_cast<socklen_t>(peer_size), host,
                sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    log_line("client connected %s:%s\n", host, port);
    state.client_attached.store(true);
  }
}

}  // namespace qbx::framepump
