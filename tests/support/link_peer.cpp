#include "tests/support/link_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "tests/support/sockets.h"

namespace qbx::test {
namespace {

// Marker datagrams that no command sends: command set EE, id EE closes a
// list, id EF notes a wait (its milliseconds as the payload).
constexpr std::uint8_t kMarkerSet = 0xEE;
constexpr std::uint8_t kEndMarker = 0xEE;
constexpr std::uint8_t kWaitMarker = 0xEF;
constexpr std::size_t kMarkerLength = 17;

std::uint32_t marker_value(const Bytes& marker) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(marker[11 + i]) << (8 * i);
  return value;
}

}  // namespace

LinkPeer::LinkPeer(CameraLink& link) : link_(link), socket_(udp_socket({"127.0.0.1", 0})) {
  link_.init_camera_link();
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(local_port(socket_.get()));
  peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  link_.set_peer(peer);
}

std::optional<Bytes> LinkPeer::next_datagram(std::chrono::milliseconds timeout) {
  const auto datagram = receive(socket_.get(), timeout);
  if (!datagram) return std::nullopt;
  ++received_;
  return Bytes(datagram->begin(), datagram->end());
}

std::vector<std::string> LinkPeer::sent_packets() {
  send_marker(kEndMarker, 0);
  std::vector<std::string> sent;
  while (const auto packet = next_datagram()) {
    if (packet->size() == kMarkerLength && (*packet)[9] == kMarkerSet) {
      if ((*packet)[10] == kEndMarker) return sent;
      sent.push_back(wait_text(marker_value(*packet)));
      continue;
    }
    sent.push_back(hex_text(*packet));
  }
  sent.push_back("(the end marker never came)");
  return sent;
}

void LinkPeer::note_wait(std::chrono::milliseconds duration) {
  send_marker(kWaitMarker, static_cast<std::uint32_t>(duration.count()));
}

void LinkPeer::send_marker(std::uint8_t id, std::uint32_t value) {
  Bytes marker = fixed_header(kMarkerLength);
  marker.insert(marker.end(), {0x02, 0x01, 0, 0, 0x40, kMarkerSet, id});
  for (int i = 0; i < 4; ++i) marker.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  marker.resize(kMarkerLength);
  link_.send_camera_packet(marker.data(), marker.size());
}

}  // namespace qbx::test
