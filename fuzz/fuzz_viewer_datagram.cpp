// Datagrams from viewers on the command port: registrations, gimbal moves,
// test frames and JSON commands, which run through the system and the camera
// commands. The first byte of the input says whether the data link is up;
// the rest is a series of datagrams (see for_each_datagram), each from one
// of four viewers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "daemon/viewer/command_port.h"
#include "fuzz/daemon_rig.h"

namespace {

constexpr const char* kViewers[] = {"192.168.7.2", "192.168.7.3", "10.0.0.9", "127.0.0.1"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  qbx::fuzz::DaemonRig rig;
  rig.link.set_data_link_up((data[0] & 1) != 0);
  std::vector<std::uint8_t> datagram;
  unsigned count = 0;
  qbx::fuzz::for_each_datagram(data + 1, size - 1, [&](const std::uint8_t* bytes, std::size_t length) {
    // The receiver passes over empty datagrams and leaves room for a
    // terminator after the others.
    if (length == 0 || length > qbx::CommandPort::kMaxDatagram) return;
    datagram.assign(bytes, bytes + length);
    datagram.push_back(0);
    const unsigned viewer = count++ % 4;
    rig.port.handle_datagram(datagram.data(), length, kViewers[viewer], 50000 + static_cast<int>(viewer));
  });
  return 0;
}
