#include "framepump/loopback_outputs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <utility>

#include "common/relaxed.h"
#include "framepump/segmenting.h"

namespace qbx::framepump {
namespace {

constexpr int kBufferBytes = 3'000'000;
constexpr std::uint16_t kLocalCopyPort = 30000;
constexpr std::uint16_t kRecordingPort = 3010;
constexpr std::uint16_t kDaemonVideoPort = 5000;

UniqueFd open_socket() {
  UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd) {
    setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &kBufferBytes, sizeof kBufferBytes);
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &kBufferBytes, sizeof kBufferBytes);
  }
  return fd;
}

bool send_to_port(int fd, std::uint16_t port, const std::uint8_t* datagram, std::size_t size) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sendto(fd, datagram, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(size);
}

}  // namespace

std::optional<LoopbackOutputs> LoopbackOutputs::open() {
  UniqueFd local = open_socket();
  UniqueFd daemon = open_socket();
  if (!local || !daemon) return std::nullopt;
  return LoopbackOutputs(std::move(local), std::move(daemon));
}

bool LoopbackOutputs::send_local_copy(const std::uint8_t* chunk, std::size_t length,
                                      const HudRecord& hud) const {
  return for_each_segment(chunk, length, kLocalCopyDatagram,
                          [&](const std::uint8_t* segment, std::size_t size) {
                            if (!send_to_port(local_.get(), kLocalCopyPort, segment, size)) return false;
                            return load_relaxed(hud.record_enabled) == 0 ||
                                   send_to_port(local_.get(), kRecordingPort, segment, size);
                          });
}

bool LoopbackOutputs::send_to_daemon(const std::uint8_t* chunk, std::size_t length,
                                     std::size_t max_datagram) const {
  return for_each_segment(chunk, length, max_datagram, [&](const std::uint8_t* segment, std::size_t size) {
    return send_to_port(daemon_.get(), kDaemonVideoPort, segment, size);
  });
}

}  // namespace qbx::framepump
