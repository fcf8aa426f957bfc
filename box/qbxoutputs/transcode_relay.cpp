#include "box/qbxoutputs/transcode_relay.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace qbx::outputs {

TranscodeRelay::TranscodeRelay(std::uint16_t port)
    : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  to_.sin_family = AF_INET;
  to_.sin_port = htons(port);
  to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
}

bool TranscodeRelay::relay(int pipe_fd) {
  for (;;) {
    const ssize_t got = read(pipe_fd, buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == EAGAIN;
    if (got == 0) return false;
    // A daemon that is not there loses the chunk, as any loopback consumer.
    sendto(socket_.get(), buffer_.data(), static_cast<std::size_t>(got), 0,
           reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
  }
}

}  // namespace qbx::outputs
