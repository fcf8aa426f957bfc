// The numbers of the status messages to viewers go out little-endian, at
// fixed offsets of the message; these write them, cut to their width.
#pragma once

#include <cstdint>

namespace qbx {

inline void put_u16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void put_u24(std::uint8_t* at, std::uint32_t value) {
  put_u16(at, value);
  at[2] = static_cast<std::uint8_t>(value >> 16);
}

inline void put_u32(std::uint8_t* at, std::uint32_t value) {
  put_u16(at, value);
  put_u16(at + 2, value >> 16);
}

}  // namespace qbx
