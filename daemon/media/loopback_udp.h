// UDP sockets of the media relay: unbound senders and receivers bound to a
// loopback port. All are blocking and close-on-exec.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/unique_fd.h"

namespace qbx {

// 127.0.0.1:port.
sockaddr_in loopback_address(std::uint16_t port);

UniqueFd open_udp_socket();
// A socket bound to 127.0.0.1:port. A failed bind is not reported; the
// socket then simply receives nothing.
UniqueFd bind_loopback_udp(std::uint16_t port);

// Waits for one datagram and takes it together with those that wait behind
// it, up to `count`, each into its message's buffer (a longer one is cut to
// that buffer) with its length in msg_len; 0 marks an empty datagram, which
// is no failure. How many were taken; nothing when the receive failed.
std::optional<std::size_t> receive_datagrams(int fd, mmsghdr* messages, unsigned count);

// Asks for receive and send buffers of `bytes`; beyond the system's limit
// when the process may (as the daemon on the box may), else up to that limit.
void set_socket_buffers(int fd, int bytes);

// One datagram; the result is ignored as every send of the relay's is.
inline void send_datagram_to(int fd, const void* data, std::size_t length, const sockaddr_in& to) {
  static_cast<void>(::sendto(fd, data, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to));
}

}  // namespace qbx
