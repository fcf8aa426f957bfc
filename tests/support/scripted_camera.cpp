#include "tests/support/scripted_camera.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>

#include <cerrno>
#include <thread>

#include "tests/support/camera_rig.h"
#include "tests/support/sockets.h"

namespace qbx::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kRigNamespace = "/run/netns/camera";

UniqueFd listen_on(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, kCameraControlAddress, &address.sin_addr);
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  if (!fd || setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.get(), 1) != 0) {
    return {};
  }
  return fd;
}

// A socket belongs to the network namespace of the thread that makes it,
// so a short-lived thread enters the rig's namespace and makes it there.
UniqueFd listen_in_rig(std::uint16_t port) {
  const UniqueFd rig(open(kRigNamespace, O_RDONLY | O_CLOEXEC));
  if (!rig) return {};
  UniqueFd listener;
  std::thread([&] {
    if (setns(rig.get(), CLONE_NEWNET) == 0) listener = listen_on(port);
  }).join();
  return listener;
}

bool readable(int fd, std::chrono::milliseconds timeout) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, static_cast<int>(timeout.count())) == 1;
}

std::chrono::milliseconds left_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace

ScriptedCamera::ScriptedCamera(std::uint16_t port) : listener_(listen_in_rig(port)) {}

bool ScriptedCamera::accept(std::chrono::milliseconds timeout) {
  if (!listener_ || !readable(listener_.get(), timeout)) return false;
  connection_.reset(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
  const int on = 1;
  if (connection_) setsockopt(connection_.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return connected();
}

bool ScriptedCamera::send(std::string_view bytes) const {
  return connected() && send_all(connection_.get(), bytes);
}

std::optional<std::string> ScriptedCamera::receive(std::chrono::milliseconds timeout) {
  if (!connected() || closed_by_box_ || !readable(connection_.get(), timeout)) return std::nullopt;
  char bytes[65536];
  const ssize_t n = recv(connection_.get(), bytes, sizeof bytes, MSG_DONTWAIT);
  if (n <= 0) {
    closed_by_box_ = n == 0 || (errno != EAGAIN && errno != EINTR);
    return std::nullopt;
  }
  std::string fresh(bytes, static_cast<std::size_t>(n));
  received_ += fresh;
  return fresh;
}

bool ScriptedCamera::wait_for_received(std::string_view bytes, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (received_.find(bytes) == std::string::npos) {
    if (Clock::now() >= deadline || closed_by_box_) return false;
    receive(left_until(deadline));
  }
  return true;
}

bool ScriptedCamera::wait_for_close(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (connected() && !closed_by_box_) {
    if (Clock::now() >= deadline) return false;
    receive(left_until(deadline));
  }
  return closed_by_box_;
}

}  // namespace qbx::test
