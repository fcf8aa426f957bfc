#include "common/socket_buffer.h"

#include <sys/socket.h>

namespace qbx {

void set_socket_buffer(int fd, SocketBuffer buffer, int bytes) {
  const bool receive = buffer == SocketBuffer::Receive;
  if (setsockopt(fd, SOL_SOCKET, receive ? SO_RCVBUFFORCE : SO_SNDBUFFORCE, &bytes, sizeof bytes) != 0) {
    setsockopt(fd, SOL_SOCKET, receive ? SO_RCVBUF : SO_SNDBUF, &bytes, sizeof bytes);
  }
}

}  // namespace qbx
