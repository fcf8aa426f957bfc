// Fixed-size text fields: at most N - 1 characters and always a terminator.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace qbx {

template <std::size_t N>
void copy_text(char (&field)[N], std::string_view text) {
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The text of a field, up to its terminator (or the whole field if a writer
// outside this system left none).
template <std::size_t N>
std::string_view text_of(const char (&field)[N]) {
  return std::string_view(field, strnlen(field, N));
}

}  // namespace qbx
