// Cuts a byte stream into camera packets: resynchronises on the start byte,
// takes byte 1 alone as the length, and keeps only packets whose CRC-16 is
// right. Bytes that cannot begin a packet are dropped as the scan passes
// them; an incomplete packet waits at the front for the next chunk.
//
// The scan looks at each start byte once, and at a candidate that ran past
// the data once more for each chunk until it is complete; a candidate is
// checked in a constant number of steps whatever its length, so a stream of
// start bytes costs time in proportion to its length. The lines about bad
// input are rate-limited.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/clock.h"
#include "common/log.h"

namespace qbx {

class PacketAssembler {
 public:
  static constexpr std::size_t kCapacity = 1024;

  // The complaint lines ("CRC wrong", "shifting", "buffer overflow") go out
  // at most `lines_per_second` a second each, on `clock` (the system's
  // without one).
  explicit PacketAssembler(const Clock* clock = nullptr, int lines_per_second = LogLimiter::kLinesPerSecond)
      : crc_wrong_log_(clock, lines_per_second),
        shifting_log_(clock, lines_per_second),
        overflow_log_(clock, lines_per_second) {}
  PacketAssembler(const PacketAssembler&) = delete;
  PacketAssembler& operator=(const PacketAssembler&) = delete;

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
  ScanResult scan();
  // Whether the candidate at `at`, of `length` bytes, all inside the data,
  // is a packet; complains when it is not.
  bool check_candidate(std::size_t at, std::size_t length);
  // Moves an incomplete candidate to the front.
  void keep_from(std::size_t at);
  void drop_front(std::size_t count);

  const std::uint8_t* data() const { return buffer_ + front_; }

  // The data are the fill_ bytes from buffer_[front_] on.
  std::uint8_t buffer_[kCapacity];
  // crc_[k]: the CRC-16 register before buffer_[k], run on from an arbitrary
  // value. Two entries give the CRC-16 of the bytes between them in a few
  // steps, however far apart they are (see check_candidate).
  std::uint16_t crc_[kCapacity + 1] = {};
  std::uint16_t front_ = 0;
  std::uint16_t fill_ = 0;
  // What the last scan saw: every start byte before scanned_ was looked at,
  // when the data held scanned_fill_ bytes. A candidate there that reached
  // no further than scanned_fill_ was found bad then; one that reached
  // further is still open. Both count from the front of the data.
  std::uint16_t scanned_ = 0;
  std::uint16_t scanned_fill_ = 0;
  LogLimiter crc_wrong_log_;
  LogLimiter shifting_log_;
  LogLimiter overflow_log_;
};

template <class OnPacket>
void PacketAssembler::add(const std::uint8_t* chunk, std::size_t n, OnPacket&& on_packet) {
  if (!append(chunk, n)) return;
  for (;;) {
    const ScanResult found = scan();
    if (found.kind == Scan::Packet) {
      const std::uint8_t* const packet = data() + found.at;
      const std::size_t length = packet[1];
      const bool go_on = on_packet(packet, length);
      drop_front(found.at + length);
      if (!go_on) return;
    } else if (found.kind == Scan::Incomplete) {
      keep_from(found.at);
      return;
    } else {
      // Only a start byte in the last place may still begin a packet.
      drop_front(fill_ > 0 && data()[fill_ - 1] == 0x55 ? fill_ - 1u : fill_);
      return;
    }
  }
}

}  // namespace qbx
