// Datagrams on the relay client's socket: the server's replies (JSON) and
// the viewer frames of remote viewers, which go on to the command port. The
// first byte of the input chooses the sender of each datagram (bit n for
// datagram n: the server, or someone else); the rest is a series of
// datagrams (see for_each_datagram).
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/daemon_rig.h"

namespace {

sockaddr_in address(const char* host, int port) {
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, host, &from.sin_addr);
  return from;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  qbx::fuzz::DaemonRig rig;
  const sockaddr_in server = address(qbx::fuzz::kRelayHost, qbx::fuzz::kRelayPort);
  const sockaddr_in stranger = address(qbx::fuzz::kRelayHost, qbx::fuzz::kRelayPort + 1);
  const std::uint8_t senders = data[0];
  unsigned count = 0;
  qbx::fuzz::for_each_datagram(data + 1, size - 1, [&](const std::uint8_t* bytes, std::size_t length) {
    const bool from_server = ((senders >> (count++ % 8)) & 1) == 0;
    if (length > qbx::RelayClient::kMaxDatagram) return;
    rig.relay.handle_datagram(bytes, length, from_server ? server : stranger);
  });
  return 0;
}
