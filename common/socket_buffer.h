// The size of a socket's kernel buffer.
#pragma once

namespace qbx {

enum class SocketBuffer { Receive, Send };

// Asks for a buffer of `bytes`: beyond the system's limit (net.core.rmem_max,
// wmem_max) where the process may go past it (CAP_NET_ADMIN, as the box's
// daemon and the tools as root have), else as much as the limit allows.
void set_socket_buffer(int fd, SocketBuffer buffer, int bytes);

}  // namespace qbx
