// A tool's output as the daemon reads it, for the targets of the tools'
// outputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx::fuzz {

// Splits the output as ToolOutput::read_line does: up to and with a line
// break, at most piece_size - 1 (<= 1023) characters; each piece a C text.
template <class Each>
void for_each_piece(const std::uint8_t* data, std::size_t size, std::size_t piece_size, Each&& each) {
  char piece[1024];
  std::size_t length = 0;
  for (std::size_t i = 0; i < size; ++i) {
    piece[length++] = static_cast<char>(data[i]);
    if (data[i] == '\n' || length + 1 == piece_size) {
      piece[length] = '\0';
      each(piece, length);
      length = 0;
    }
  }
  if (length > 0) {
    piece[length] = '\0';
    each(piece, length);
  }
}

}  // namespace qbx::fuzz
