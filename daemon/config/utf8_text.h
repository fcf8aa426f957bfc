// Texts from the record may hold any bytes (a file edited by hand, a Latin-1
// SSID); JSON for viewers must be UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qbx {

// The text with every byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD; well-formed sequences are kept as they are.
std::string well_formed_utf8(std::string_view text);

// The text as it stands between the quotes of a JSON string: made
// well-formed UTF-8, with the escapes that JSON needs.
std::string json_string_body(std::string_view text);

}  // namespace qbx
