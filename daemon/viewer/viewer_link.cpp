#include "daemon/viewer/viewer_link.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "common/ipv4_destination.h"
#include "common/log.h"
#include "common/relaxed.h"
#include "common/text.h"

namespace qbx {

void ViewerLink::send_to_viewers(const std::uint8_t* payload, std::size_t length, int type) {
  switch (type) {
    case 0:
      if (fanout_busy()) return;
      if (length > kMaxFramePayload) {
        log_line(log_limiter_, "viewer message of %zu bytes dropped: too long\n", length);
        return;
      }
      send_viewer_frame(payload, length, Channel::Status);
      return;
    case 1: send_chunk(payload, length, Channel::Video); return;
    case 2: send_chunk(payload, length, Channel::Audio); return;
    default: return;
  }
}

namespace {

// Video, transcoded video and audio are fanned out by their own threads at
// the same time: each thread lays its chunks out in frames of its own, made
// at its first chunk and kept for the thread's life.
ChunkFrames& this_threads_frames() {
  thread_local const std::unique_ptr<ChunkFrames> frames = std::make_unique<ChunkFrames>();
  return *frames;
}

}  // namespace

void ViewerLink::send_chunk(const std::uint8_t* payload, std::size_t length, Channel channel) {
  fanouts_running_.fetch_add(1, std::memory_order_relaxed);
  if (length <= kMaxFramePayload) {
    if (length > 0) send_viewer_frame(payload, length, channel);
  } else {
    send_frames(payload, length, channel);
  }
  fanouts_running_.fetch_sub(1, std::memory_order_relaxed);
}

// The chunk's frames take consecutive sequence numbers, all at once, and go
// to the viewers registered when the chunk came.
void ViewerLink::send_frames(const std::uint8_t* payload, std::size_t length, Channel channel) {
  const auto frame_count = static_cast<std::uint32_t>((length + kMaxFramePayload - 1) / kMaxFramePayload);
  std::uint32_t sequence = frame_sequence_.fetch_add(frame_count, std::memory_order_relaxed);
  const auto session_id =
      static_cast<std::uint16_t>(load_relaxed(records_.config_record().relay_session_id) & 0xFFFF);

  const Receivers to = receivers(channel);
  if (to.direct_count == 0 && !to.relay_server) return;

  const int fd = socket_.load(std::memory_order_acquire);
  ChunkFrames& frames = this_threads_frames();
  for (std::size_t offset = 0; offset < length; offset += ChunkFrames::kMaxPayload) {
    frames.lay_out(payload + offset, std::min(ChunkFrames::kMaxPayload, length - offset), channel, sequence,
                   session_id);
    sequence += static_cast<std::uint32_t>(frames.frame_count());
    for (std::size_t i = 0; to.relay_server && i < frames.frame_count(); ++i) {
      send_to_relay_server(frames.frame(i), frames.frame_size(i));
    }
    if (fd >= 0) frames.send(fd, to.direct_viewers(), gso_refusals_);
  }
}

void ViewerLink::send_status7(std::uint8_t type, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                              std::uint8_t b4, std::uint8_t b5, std::uint8_t b6) {
  const std::uint8_t message[7] = {type, b1, b2, b3, b4, b5, b6};
  send_to_viewers(message, sizeof message, 0);
}

void ViewerLink::send_status7w(std::uint8_t type, std::uint16_t w1, std::uint16_t w2, std::uint16_t w3) {
  send_status7(type, static_cast<std::uint8_t>(w1), static_cast<std::uint8_t>(w1 >> 8),
               static_cast<std::uint8_t>(w2), static_cast<std::uint8_t>(w2 >> 8),
               static_cast<std::uint8_t>(w3), static_cast<std::uint8_t>(w3 >> 8));
}

void ViewerLink::send_viewer_frame(const std::uint8_t* payload, std::size_t n, Channel channel) {
  const FrameHeader header{
      channel, frame_sequence_.fetch_add(1, std::memory_order_relaxed),
      static_cast<std::uint16_t>(load_relaxed(records_.config_record().relay_session_id) & 0xFFFF)};
  const Receivers to = receivers(channel);
  if (to.relay_server) {
    std::uint8_t frame[kMaxFrameSize];
    send_to_relay_server(frame, build_viewer_frame(frame, header, payload, n));
  }
  // The header and the payload go out from where they are, without a copy.
  std::uint8_t header_bytes[kFrameHeaderSize];
  write_frame_header(header_bytes, header);
  SameDatagram<ClientRegistry::kSlots> frame(header_bytes, kFrameHeaderSize, payload, n);
  for (const ViewerDestination& viewer : to.direct_viewers()) frame.add(viewer.to);
  const int fd = socket_.load(std::memory_order_acquire);
  if (fd >= 0) frame.send(fd);
}

// Only-data viewers take the status channel alone.
ViewerLink::Receivers ViewerLink::receivers(Channel channel) const {
  Receivers to;
  const auto slots = registry_.slots();
  for (int i = 0; i < ClientRegistry::kSlots; ++i) {
    const ClientSlot& slot = slots[static_cast<std::size_t>(i)];
    if (slot.port == 0) continue;
    if (channel != Channel::Status && slot.only_data()) continue;
    if (is_relay_server(slot)) {
      to.relay_server = true;
    } else if (const auto address = ipv4_destination(slot.address, static_cast<std::uint16_t>(slot.port))) {
      to.direct[to.direct_count++] = {i, *address};
    }
  }
  return to;
}

bool ViewerLink::is_relay_server(const ClientSlot& slot) const {
  const ConfigRecord& config = records_.config_record();
  if (slot.port != load_relaxed(config.server_port)) return false;
  // A viewer's "server_connection" command may be rewriting the host.
  char host[sizeof config.server_host];
  load_text_relaxed(config.server_host, host);
  return text_of(slot.address) == text_of(host);
}

void ViewerLink::send_to_relay_server(const std::uint8_t* frame, std::size_t length) {
  RelayLink* relay = relay_.load(std::memory_order_acquire);
  if (relay == nullptr || load_relaxed(records_.config_record().relay_session_id) == 0) return;
  relay->send_to_relay(frame, length);
}

void ViewerLink::send_to_client(const std::uint8_t* datagram, std::size_t length, const char* address,
                                int port) {
  const auto to = ipv4_destination(address, static_cast<std::uint16_t>(port));
  const int fd = socket_.load(std::memory_order_acquire);
  if (!to || fd < 0) return;
  ::sendto(fd, datagram, length, 0, reinterpret_cast<const sockaddr*>(&*to), sizeof *to);
}

bool ViewerLink::register_client(const char* address, int port, std::uint8_t flags) {
  return registry_.register_client(address, port, flags, clock_.now_ms());
}

bool ViewerLink::unregister_client(const char* address, int port) {
  return registry_.unregister_client(address, port);
}

void ViewerLink::sweep_clients() {
  const int occupied = registry_.sweep(clock_.now_ms());
  store_relaxed(records_.hud_record().viewer_count, occupied);
}

}  // namespace qbx
