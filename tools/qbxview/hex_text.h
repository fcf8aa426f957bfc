// Bytes as hex digits, for lines about input that the tool cannot decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qbx::qbxview {

// Two lower-case digits per byte, no separators; at most `limit` bytes, then
// ".." when there were more.
std::string hex_text(std::span<const std::uint8_t> bytes, std::size_t limit = 256);

}  // namespace qbx::qbxview
