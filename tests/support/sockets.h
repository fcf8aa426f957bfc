// Small socket helpers for tests that talk to the programs, the camera rig's
// peers or each other over real sockets.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace qbx::test {

struct Endpoint {
  std::string address;  // dotted IPv4
  std::uint16_t port = 0;
};

// A UDP socket bound to `local` (port 0: any free port); invalid on failure.
UniqueFd udp_socket(const Endpoint& local = {"0.0.0.0", 0});
// A connected TCP socket, or an invalid one if the connection failed or did
// not succeed within `timeout`.
UniqueFd tcp_connect(const Endpoint& remote, std::chrono::milliseconds timeout);

// The port a socket is bound to (0 if unknown).
std::uint16_t local_port(int fd);

bool send_datagram(int fd, const Endpoint& to, std::string_view bytes);
bool send_all(int fd, std::string_view bytes);
// One datagram, or what a stream has ready, waiting at most `timeout`;
// nothing on time-out, error or end of stream.
std::optional<std::string> receive(int fd, std::chrono::milliseconds timeout);

}  // namespace qbx::test
