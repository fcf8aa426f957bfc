#include "daemon/viewer/viewer_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "common/log.h"
#include "common/relaxed.h"
#include "common/text.h"
#include "daemon/media/relay_client.h"

namespace qbx {

void ViewerLink::send_to_viewers(const std::uint8_t* payload, std::size_t length, int type) {
  switch (type) {
    case 0:
      if (fanout_busy()) return;
      if (length > kMaxFramePayload) {
        log_line("viewer message of %zu bytes dropped: too long\n", length);
        return;
      }
      send_viewer_frame(payload, length, Channel::Status);
      return;
    case 1:
      send_chunk(payload, length, Channel::Video);
      return;
    case 2:
      send_chunk(payload, length, Channel::Audio);
      return;
    default:
      return;
  }
}

void ViewerLink::send_chunk(const std::uint8_t* payload, std::size_t length, Channel channel) {
  fanouts_running_.fetch_add(1, std::memory_order_relaxed);
  for (std::size_t offset = 0; offset < length; offset += kMaxFramePayload) {
    send_viewer_frame(payload + offset, std::min(kMaxFramePayload, length - offset), channel);
  }
  fanouts_running_.fetch_sub(1, std::memory_order_relaxed);
}

void ViewerLink::send_status7(std::uint8_t type, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
                              std::uint8_t b5, std::uint8_t b6) {
  const std::uint8_t message[7] = {type, b1, b2, b3, b4, b5, b6};
  send_to_viewers(message, sizeof message, 0);
}

void ViewerLink::send_status7w(std::uint8_t type, std::uint16_t w1, std::uint16_t w2, std::uint16_t w3) {
  send_status7(type, static_cast<std::uint8_t>(w1), static_cast<std::uint8_t>(w1 >> 8), static_cast<std::uint8_t>(w2),
               static_cast<std::uint8_t>(w2 >> 8), static_cast<std::uint8_t>(w3), static_cast<std::uint8_t>(w3 >> 8));
}

void ViewerLink::send_viewer_frame(const std::uint8_t* payload, std::size_t n, Channel channel) {
  std::uint8_t frame[kMaxFrameSize];
  const FrameHeader header{
      channel, frame_sequence_.fetch_add(1, std::memory_order_relaxed),
      static_cast<std::uint16_t>(load_relaxed(records_.config_record().relay_session_id) & 0xFFFF)};
  const std::size_t length = build_viewer_frame(frame, header, payload, n);
  for (int i = 0; i < ClientRegistry::kSlots; ++i) {
    const ClientSlot slot = registry_.slot(i);
    if (slot.port == 0) continue;
    if (channel != Channel::Status && slot.only_data()) continue;
    send_frame_to(slot, frame, length);
  }
}

bool ViewerLink::is_relay_server(const ClientSlot& slot) const {
  const ConfigRecord& config = records_.config_record();
  return slot.port == load_relaxed(config.server_port) && text_of(slot.address) == text_of(config.server_host);
}

void ViewerLink::send_frame_to(const ClientSlot& slot, const std::uint8_t* frame, std::size_t length) {
  if (!is_relay_server(slot)) {
    send_to_client(frame, length, slot.address, slot.port);
    return;
  }
  RelayClient* relay = relay_.load(std::memory_order_acquire);
  if (relay != nullptr && load_relaxed(records_.config_record().relay_session_id) != 0) {
    relay->send_to_relay(frame, length);
  }
}

void ViewerLink::send_to_client(const std::uint8_t* datagram, std::size_t length, const char* address, int port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address, &to.sin_addr) != 1) return;
  const int fd = socket_.load(std::memory_order_acquire);
  if (fd < 0) return;
  ::sendto(fd, datagram, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

bool ViewerLink::register_client(const char* address, int port, std::uint8_t flags) {
  return registry_.register_client(address, port, flags, clock_.now_ms());
}

bool ViewerLink::unregister_client(const char* address, int port) { return registry_.unregister_client(address, port); }

void ViewerLink::sweep_clients() {
  const int occupied = registry_.sweep(clock_.now_ms());
  store_relaxed(records_.hud_record().viewer_count, occupied);
}

}  // namespace qbx
