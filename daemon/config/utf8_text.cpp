#include "daemon/config/utf8_text.h"

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qbx {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the well-formed sequence at `at`, 0 when there is none. The
// ranges of the second byte keep out overlong forms, surrogates and code
// points above U+10FFFF.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  std::size_t length = 0;
  std::uint8_t second_low = 0x80;
  std::uint8_t second_high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  const auto second = static_cast<std::uint8_t>(text[at + 1]);
  if (second < second_low || second > second_high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(static_cast<std::uint8_t>(text[at + i]))) return 0;
  }
  return length;
}

// What cJSON writes for one byte of a well-formed text.
std::size_t json_form_size(std::uint8_t byte) {
  if (byte == '"' || byte == '\\') return 2;
  if (byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r' || byte == '\t') return 2;
  return byte < 0x20 ? 6 : 1;
}

}  // namespace

std::string well_formed_utf8(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = sequence_length(text, at);
    if (length == 0) {
      result += kReplacement;
      ++at;
    } else {
      result.append(text.substr(at, length));
      at += length;
    }
  }
  return result;
}

std::string json_string_body(std::string_view text) {
  const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> item(
      cJSON_CreateString(well_formed_utf8(text).c_str()), &cJSON_Delete);
  const std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(item.get()), &cJSON_free);
  if (printed == nullptr) return {};
  const std::string_view quoted(printed.get());
  return std::string(quoted.substr(1, quoted.size() - 2));
}

std::size_t json_body_size(std::string_view well_formed) {
  std::size_t size = 0;
  for (const char c : well_formed) size += json_form_size(static_cast<std::uint8_t>(c));
  return size;
}

std::string_view json_body_within(std::string_view well_formed, std::size_t room) {
  std::size_t used = 0;
  std::size_t whole = 0;
  for (std::size_t at = 0; at < well_formed.size(); ++at) {
    used += json_form_size(static_cast<std::uint8_t>(well_formed[at]));
    if (used > room) break;
    const bool character_ends =
        at + 1 == well_formed.size() || !is_continuation(static_cast<std::uint8_t>(well_formed[at + 1]));
    if (character_ends) whole = at + 1;
  }
  return well_formed.substr(0, whole);
}

}  // namespace qbx
