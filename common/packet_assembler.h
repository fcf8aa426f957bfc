// Cuts a byte stream into camera packets: resynchronises on the start byte,
// takes byte 1 alone as the length, and keeps only packets whose CRC-16 is
// right. Bytes that cannot begin a packet are dropped as the scan passes
// them; an incomplete packet waits at the front for the next chunk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx {

class PacketAssembler {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // Appends `chunk` and hands every complete good packet, in order, to
  // `on_packet(const uint8_t* packet, size_t length)`; stops early when that
  // returns false. A chunk that does not fit empties the buffer and is
  // dropped ("buffer overflow").
  template <class OnPacket>
  void add(const std::uint8_t* chunk, std::size_t n, OnPacket&& on_packet);

  std::size_t buffered() const { return fill_; }

 private:
  enum class Scan { Packet, Incomplete, End };
  struct ScanResult {
    Scan kind;
    std::size_t at;
  };

  bool append(const std::uint8_t* chunk, std::size_t n);
  // The first good packet; without one, the first candidate that runs past
  // the data, which may still be completed by the next chunks.
  ScanResult scan() const;
  // Moves an incomplete candidate to the front.
  void keep_from(std::size_t at);
  void drop_front(std::size_t count);

  std::uint8_t buffer_[kCapacity];
  std::uint16_t fill_ = 0;
};

template <class OnPacket>
void PacketAssembler::add(const std::uint8_t* chunk, std::size_t n, OnPacket&& on_packet) {
  if (!append(chunk, n)) return;
  for (;;) {
    const ScanResult found = scan();
    if (found.kind == Scan::Packet) {
      const std::size_t length = buffer_[found.at + 1];
      const bool go_on = on_packet(static_cast<const std::uint8_t*>(buffer_ + found.at), length);
      drop_front(found.at + length);
      if (!go_on) return;
    } else if (found.kind == Scan::Incomplete) {
      keep_from(found.at);
      return;
    } else {
      // Only a start byte in the last place may still begin a packet.
      drop_front(fill_ > 0 && buffer_[fill_ - 1] == 0x55 ? fill_ - 1u : fill_);
      return;
    }
  }
}

}  // namespace qbx
