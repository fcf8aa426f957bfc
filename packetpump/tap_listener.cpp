#include "packetpump/tap_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "common/log.h"
#include "common/pump_start.h"
#include "common/unique_fd.h"
#include "packetpump/camera_connection.h"

namespace qbx::packetpump {
namespace {

constexpr std::uint16_t kTapPort = 6789;
constexpr int kBacklog = 16;

[[noreturn]] void fail(const char* message) {
  out_line("%s\n", message);
  end_process(kExitFailure);
}

}  // namespace

// No address-reuse option: a second packetpump must not share the port.
UniqueFd listen_on_tap_port() {
  UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) fail("could not create listen socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kTapPort);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fail("could not bind socket");
  }
  if (listen(listener.get(), kBacklog) != 0) fail("could not open socket for listening");
  return listener;
}

namespace {

void pass_client_bytes_to_camera(const PumpState& state, int client) {
  std::uint8_t bytes[1300];
  for (;;) {
    const ssize_t n = recv(client, bytes, sizeof bytes, 0);
    if (n <= 0) return;
    send_to_camera(state.camera.get(), bytes, static_cast<std::size_t>(n));
  }
}

}  // namespace

void serve_tap_clients(PumpState& state) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    UniqueFd client(
        accept4(state.tap_listener.get(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC));
    if (!client) {
      out_line("could not open a socket to accept data\n");
      return;
    }
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    // Connected before it is announced: whoever sees the line can count on
    // the copies.
    state.tap_client.store(client.get(), std::memory_order_release);
    out_line("client connected with ip address: %s\n", address);
    pass_client_bytes_to_camera(state, client.get());
    state.tap_client.store(-1, std::memory_order_release);
  }
}

// Never blocks and never raises SIGPIPE: a tap client that stops reading or
// goes away loses bytes, but cannot hold up the camera path.
void copy_to_tap(const PumpState& state, const std::uint8_t* chunk, std::size_t n) {
  const int client = state.tap_client.load(std::memory_order_acquire);
  if (client >= 0) static_cast<void>(send(client, chunk, n, MSG_NOSIGNAL | MSG_DONTWAIT));
}

}  // namespace qbx::packetpump
