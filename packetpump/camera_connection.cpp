#include "packetpump/camera_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdint>

#include "common/kernel_setting.h"

namespace qbx::packetpump {
namespace {

constexpr std::uint16_t kCameraPort = 5678;

void set_option(int fd, int level, int name, const void* value, socklen_t size) {
  static_cast<void>(setsockopt(fd, level, name, value, size));
}

constexpr timeval kReceiveTimeout{3, 0};
constexpr timeval kSendTimeout{0, 20000};

// tcp_low_latency is only in the first network namespace, and some kernels
// drop it altogether; where it is missing nothing is written.
//
// On Linux the send timeout also bounds connect(), and a camera on a busy
// Wi-Fi answers slower than 20 ms: the connection gets the receive timeout's
// 3 s, and the short send timeout is set once it stands.
void tune_for_small_packets(int fd) {
  const int on = 1;
  set_option(fd, SOL_SOCKET, SO_RCVTIMEO, &kReceiveTimeout, sizeof kReceiveTimeout);
  set_option(fd, SOL_SOCKET, SO_SNDTIMEO, &kReceiveTimeout, sizeof kReceiveTimeout);
  set_option(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  write_kernel_setting("/proc/sys/net/ipv4/tcp_low_latency", "1\n");
}

}  // namespace

UniqueFd connect_to_camera() {
  UniqueFd camera(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!camera) return {};
  tune_for_small_packets(camera.get());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kCameraPort);
  inet_pton(AF_INET, kCameraAddress, &address.sin_addr);
  if (connect(camera.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  set_option(camera.get(), SOL_SOCKET, SO_SNDTIMEO, &kSendTimeout, sizeof kSendTimeout);
  return camera;
}

void send_to_camera(int camera, const void* bytes, std::size_t n) {
  static_cast<void>(send(camera, bytes, n, 0));
}

}  // namespace qbx::packetpump
