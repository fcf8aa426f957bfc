// A decoded message or an event of the viewer tool as named fields, in the
// order they are printed.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qbx::qbxview {

// JSON text that the box sent; printed as is, embedded as JSON when it parses.
struct RawJson {
  std::string text;
};

// A name or code word: printed without quotes in text lines.
struct Word {
  std::string text;
};

using FieldValue = std::variant<std::int64_t, bool, std::string, Word, std::vector<std::int64_t>, RawJson>;

struct Field {
  std::string name;
  FieldValue value;
};

using Fields = std::vector<Field>;

}  // namespace qbx::qbxview
