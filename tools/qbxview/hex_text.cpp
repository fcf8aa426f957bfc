#include "tools/qbxview/hex_text.h"

namespace qbx::qbxview {

std::string hex_text(std::span<const std::uint8_t> bytes, std::size_t limit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  if (bytes.size() > limit) text += "..";
  return text;
}

}  // namespace qbx::qbxview
