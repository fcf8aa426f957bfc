// Texts from the record may hold any bytes (a file edited by hand, a Latin-1
// SSID); JSON for viewers must be UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qbx {

// The text with every byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD; well-formed sequences are kept as they are.
std::string well_formed_utf8(std::string_view text);

// The text as it stands between the quotes of a JSON string: made
// well-formed UTF-8, with the escapes that JSON needs.
std::string json_string_body(std::string_view text);

// The length of json_string_body(text) for a text that is well-formed UTF-8
// already: a quote, a backslash or a control character takes 2 or 6 bytes.
std::size_t json_body_size(std::string_view well_formed);

// The longest beginning of a well-formed UTF-8 text, cut between
// characters, whose JSON string body takes at most `room` bytes.
std::string_view json_body_within(std::string_view well_formed, std::size_t room);

}  // namespace qbx
