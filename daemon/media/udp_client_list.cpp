#include "daemon/media/udp_client_list.h"

#include <cstddef>
#include <limits>

#include "common/ipv4_destination.h"
#include "common/text.h"

namespace qbx {
namespace {

constexpr int kMaxUdpPort = 65535;

bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A base-10 integer as atoi reads it (leading blanks, a sign, the digits up
// to the first other character; 0 if there are none), held to the range of
// a 32-bit port field instead of overflowing.
std::int32_t read_integer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value == kLimit ? kLimit - 1 : value);
}

std::optional<sockaddr_in> destination(const char* host, std::int64_t port) {
  if (port < 1 || port > kMaxUdpPort) return std::nullopt;
  return ipv4_destination(host, static_cast<std::uint16_t>(port));
}

}  // namespace

UdpClients read_udp_clients(std::string_view text) {
  UdpClients clients;
  std::string_view rest = text;
  while (clients.count < UdpClients::kMaxEntries) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    if (item.empty()) break;
    const std::size_t colon = item.find(':');
    if (colon == std::string_view::npos) break;
    std::string_view port_text = item.substr(colon + 1);
    port_text = port_text.substr(0, port_text.find(':'));

    UdpClient& entry = clients.entries[static_cast<std::size_t>(clients.count)];
    copy_text(entry.host, item.substr(0, colon));
    entry.port = read_integer(port_text);
    entry.video = destination(entry.host, entry.port);
    // Audio's port is derived from the video port, so it needs that one too.
    if (entry.video) entry.audio = destination(entry.host, std::int64_t{entry.port} + 1);
    ++clients.count;

    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return clients;
}

void UdpClientList::parse_udp_clients(std::string_view text) {
  publish(std::make_shared<const UdpClients>(read_udp_clients(text)));
}

}  // namespace qbx
