// A UDP or TCP destination from a dotted IPv4 text, as viewers and raw-UDP
// clients are kept.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <optional>

namespace qbx {

// Nothing when `dotted` is not a dotted IPv4 address.
inline std::optional<sockaddr_in> ipv4_destination(const char* dotted, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  if (inet_pton(AF_INET, dotted, &to.sin_addr) != 1) return std::nullopt;
  return to;
}

}  // namespace qbx
