#include "common/printable_text.h"

#include <cstring>

namespace qbx {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The escape of `c`, or an empty view when it stands for itself. `storage`
// holds a \xNN escape.
std::string_view escape_of(unsigned char c, char (&storage)[4]) {
  switch (c) {
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\\': return "\\\\";
    default: break;
  }
  if (c >= 0x20 && c < 0x7F) return {};
  storage[0] = '\\';
  storage[1] = 'x';
  storage[2] = kHexDigits[c >> 4];
  storage[3] = kHexDigits[c & 0x0F];
  return {storage, sizeof storage};
}

}  // namespace

PrintableText::PrintableText(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    char storage[4];
    std::string_view piece = escape_of(c, storage);
    if (piece.empty()) piece = std::string_view(&ch, 1);
    if (length_ + piece.size() > kMaxChars) {
      std::memcpy(text_ + length_, kCut.data(), kCut.size());
      length_ += kCut.size();
      break;
    }
    std::memcpy(text_ + length_, piece.data(), piece.size());
    length_ += piece.size();
  }
  text_[length_] = '\0';
}

}  // namespace qbx
