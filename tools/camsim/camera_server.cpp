/*
 * Opens a TCP listener on the configured address and port, then accepts box connections one at a
 * time, polling so that a stop request is noticed within kStopCheckMs. Each accepted connection is
 * handed to a CameraSession that runs until it ends, and then the next connection is accepted. The
 * single CameraModel and PushBuilder are made before the accept loop, so camera state and push
 * counters carry over from one connection to the next.
 */
#include "tools/camsim/camera_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <optional>
#include <string>

#include "common/unique_fd.h"
#include "tools/camsim/camera_session.h"
#include "tools/camsim/event_log.h"
#include "tools/common/stop_signals.h"

namespace qbx::camsim {
namespace {

// Bounds how long a blocked send can hold up the session's loop; after it the write fails.
constexpr int kSendTimeoutSeconds = 2;

sockaddr* as_sockaddr(sockaddr_in& address) {
  return reinterpret_cast<sockaddr*>(&address);
}

std::string address_text(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return text;
}

UniqueFd open_listener(const Options& options) {
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(options.port);
  inet_pton(AF_INET, options.bind_address.c_str(), &local.sin_addr);
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  // SO_REUSEADDR lets a restarted server bind the port while old connections linger, and the
  // backlog of 1 suits serving one box at a time.
  if (!listener || ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listener.get(), as_sockaddr(local), sizeof local) != 0 || ::listen(listener.get(), 1) != 0) {
    // errno is that of whichever call failed first; the empty UniqueFd tells the caller to exit
    // with kExitCannotListen.
    log_failure("cannot listen on " + options.bind_address + ":" + std::to_string(options.port), errno);
    return {};
  }
  return listener;
}

// With port 0 the kernel picks the port, so the one actually bound is read back for the log.
std::uint16_t bound_port(int fd) {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  ::getsockname(fd, as_sockaddr(local), &size);
  return ntohs(local.sin_port);
}

// The box's connection, or nothing when a stop came first.
std::optional<UniqueFd> accept_box(int listener) {
  while (!stop_requested()) {
    pollfd waiting{listener, POLLIN, 0};
    // A timeout or an interrupted poll loops back to check for a stop again.
    if (::poll(&waiting, 1, kStopCheckMs) != 1) continue;
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    UniqueFd connection(::accept4(listener, as_sockaddr(peer), &size, SOCK_CLOEXEC));
    // A failed accept does not end the server; it waits for the next box.
    if (!connection) continue;
    const int on = 1;
    const timeval send_timeout{kSendTimeoutSeconds, 0};
    ::setsockopt(connection.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(connection.get(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    log_box_connected(address_text(peer), ntohs(peer.sin_port));
    return connection;
  }
  return std::nullopt;
}

}  // namespace

int run_camera_server(const Options& options, const CardFolder* card_folder) {
  const UniqueFd listener = open_listener(options);
  if (!listener) return kExitCannotListen;
  log_listening(options.bind_address, bound_port(listener.get()));
  CameraModel camera(monotonic_ms(), options.kind);
  PushBuilder pushes;
  while (std::optional<UniqueFd> connection = accept_box(listener.get())) {
    CameraSession(std::move(*connection), options, camera, pushes, card_folder).run();
    // A session that ends without a stop means the box closed or the connection failed.
    if (!stop_requested()) log_box_gone();
  }
  return kExitDone;
}

}  // namespace qbx::camsim
