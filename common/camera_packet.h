// The camera's packet format, shared by the camera, packetpump and the
// daemon:
//   0 start 0x55 | 1 length (all bytes, CRC included) | 2 version 0x04 |
//   3 header check (CRC-8 of bytes 0-2) | 4 sender | 5 receiver |
//   6-7 sequence | 8 command type | 9 command set | 10 command id |
//   11.. payload | last two: CRC-16 of everything before, low byte first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qbx {

inline constexpr std::uint8_t kPacketStart = 0x55;
inline constexpr std::uint8_t kPacketVersion = 0x04;
inline constexpr std::size_t kPacketHeaderSize = 11;
inline constexpr std::size_t kPacketOverhead = kPacketHeaderSize + 2;  // header and CRC-16
inline constexpr std::size_t kMaxPacketSize = 255;

// CRC-8, reflected polynomial 0x8C, initial value 0x77, no final XOR.
constexpr std::uint8_t camera_crc8(const std::uint8_t* data, std::size_t n) {
  std::uint8_t crc = 0x77;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint8_t>(crc ^ data[i]);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint8_t>((crc & 1) != 0 ? (crc >> 1) ^ 0x8C : crc >> 1);
    }
  }
  return crc;
}

namespace detail {
constexpr std::array<std::uint16_t, 256> make_crc16_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0x8408 : crc >> 1;
    table[i] = static_cast<std::uint16_t>(crc);
  }
  return table;
}
inline constexpr auto kCrc16Table = make_crc16_table();
}  // namespace detail

// CRC-16, reflected polynomial 0x8408, initial value 0x3692, no final XOR.
// Over a whole packet, its own CRC bytes included, it gives 0.
constexpr std::uint16_t camera_crc16(const std::uint8_t* data, std::size_t n) {
  std::uint16_t crc = 0x3692;
  for (std::size_t i = 0; i < n; ++i) {
    crc = static_cast<std::uint16_t>(detail::kCrc16Table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
  }
  return crc;
}

// Bytes 0-3 of a packet of `length` bytes: start, length, version, check.
constexpr std::array<std::uint8_t, 4> packet_header(std::uint8_t length) {
  const std::uint8_t head[3] = {kPacketStart, length, kPacketVersion};
  return {kPacketStart, length, kPacketVersion, camera_crc8(head, 3)};
}

// True when the CRC-16 over all `length` bytes, its CRC included, is 0.
inline bool packet_crc_ok(const std::uint8_t* packet, std::size_t length) {
  return length >= 2 && camera_crc16(packet, length) == 0;
}

// Writes the sequence number (byte 6, byte 7 = 0) and the trailing CRC-16.
inline void seal_packet(std::uint8_t* packet, std::size_t length, std::uint8_t sequence) {
  packet[6] = sequence;
  packet[7] = 0;
  const std::uint16_t crc = camera_crc16(packet, length - 2);
  packet[length - 2] = static_cast<std::uint8_t>(crc);
  packet[length - 1] = static_cast<std::uint8_t>(crc >> 8);
}

}  // namespace qbx
