// Cuts what the box writes into the camera connection into packets. A packet
// begins at a start byte whose header check is right, which passes over the
// box's keep-alive bytes (0xFF), any other stray bytes and a 0x55 that only
// happens to sit among them. A packet whose header is right but whose CRC-16
// is not is handed on as damaged and skipped whole: its length is trusted
// because the header check covers it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "common/camera_packet.h"
#include "tools/camsim/packet_view.h"

namespace qbx::camsim {

enum class PacketCheck { Good, BadCrc };

class BoxPacketReader {
 public:
  // Hands each packet that `chunk` completes, in order, to
  // on_packet(PacketCheck, PacketView).
  template <class OnPacket>
  void add(std::span<const std::uint8_t> chunk, OnPacket&& on_packet);

 private:
  struct Found {
    PacketCheck check;
    std::size_t length;
  };

  std::size_t append(std::span<const std::uint8_t> chunk);
  // Drops the bytes in front of the first packet; the packet now at the
  // front, or nothing while it is incomplete.
  std::optional<Found> packet_at_front();
  void drop_front(std::size_t count);

  // Room for an incomplete packet and a good part of the next chunk.
  std::array<std::uint8_t, 2 * kMaxPacketSize> buffer_{};
  std::size_t fill_ = 0;
};

template <class OnPacket>
void BoxPacketReader::add(std::span<const std::uint8_t> chunk, OnPacket&& on_packet) {
  while (!chunk.empty()) {
    chunk = chunk.subspan(append(chunk));
    while (const std::optional<Found> found = packet_at_front()) {
      on_packet(found->check, PacketView({buffer_.data(), found->length}));
      drop_front(found->length);
    }
  }
}

}  // namespace qbx::camsim
