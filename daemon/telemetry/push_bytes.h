// One camera push as it came off the packet link, read by byte offset from
// the start byte. Multi-byte values are little-endian. Offsets beyond the
// datagram read as 0, so no field is taken from an earlier datagram.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace qbx {

class PushBytes {
 public:
  PushBytes(const std::uint8_t* data, std::size_t length) : data_(data), length_(length) {}

  std::size_t length() const { return length_; }
  std::uint8_t u8(std::size_t at) const { return at < length_ ? data_[at] : 0; }
  bool bit(std::size_t at, int bit) const { return ((u8(at) >> bit) & 1) != 0; }
  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(u8(at) | u8(at + 1) << 8); }
  std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u24(std::size_t at) const { return u16(at) | static_cast<std::uint32_t>(u8(at + 2)) << 16; }
  std::uint32_t u32(std::size_t at) const { return u24(at) | static_cast<std::uint32_t>(u8(at + 3)) << 24; }
  float f32(std::size_t at) const { return std::bit_cast<float>(u32(at)); }

 private:
  const std::uint8_t* data_;
  std::size_t length_;
};

}  // namespace qbx
