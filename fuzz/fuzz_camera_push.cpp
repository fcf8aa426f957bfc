// The camera's pushes as packetpump forwards them to the telemetry: a series
// of datagrams (see for_each_datagram), all from packetpump's port but for
// those whose first length byte is odd, which come from a new port (a
// restarted packetpump).
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/daemon_rig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qbx::fuzz::DaemonRig rig;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::uint16_t port = 40000;
  std::size_t offset = 0;
  qbx::fuzz::for_each_datagram(data, size, [&](const std::uint8_t* bytes, std::size_t length) {
    if ((data[offset] & 1) != 0) ++port;
    offset = static_cast<std::size_t>(bytes - data) + length;
    from.sin_port = htons(port);
    if (length > qbx::Telemetry::kMaxDatagram) return;
    rig.telemetry.handle_datagram(bytes, length, from);
  });
  return 0;
}
