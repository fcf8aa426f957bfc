#include "daemon/camera/packet_sender.h"

#include <algorithm>

#include "common/camera_packet.h"

namespace qbx {

int send_command(CameraLink& link, const CommandAddress& address, std::span<const std::uint8_t> payload,
                 int times) {
  std::uint8_t packet[kMaxPacketSize];
  const std::size_t length = kPacketOverhead + payload.size();
  const auto header = packet_header(static_cast<std::uint8_t>(length));
  std::copy(header.begin(), header.end(), packet);
  packet[4] = address.sender;
  packet[5] = address.receiver;
  packet[8] = address.type;
  packet[9] = address.set;
  packet[10] = address.id;
  std::copy(payload.begin(), payload.end(), packet + kPacketHeaderSize);
  int sent = 0;
  for (int i = 0; i < times && link.data_link_up(); ++i, ++sent) link.send_camera_packet(packet, length);
  return sent;
}

int send_button_report(CameraLink& link, std::uint8_t sender, std::uint8_t receiver,
                       const ButtonPayload& payload, int times) {
  return send_command(link, {sender, receiver, kButtonSet, kButtonId}, std::span<const std::uint8_t>(payload),
                      times);
}

}  // namespace qbx
