// Looking up a viewer's text in a constant table of named entries: the
// camera commands' codes, the names of the box's settings.
#pragma once

#include <cstddef>
#include <string_view>

namespace qbx {

// The entry of `table` whose `name` is exactly `text` (case counts), or
// nullptr.
template <class Entry, std::size_t N>
constexpr const Entry* find_named(const Entry (&table)[N], std::string_view text) {
  for (const Entry& entry : table) {
    if (entry.name == text) return &entry;
  }
  return nullptr;
}

}  // namespace qbx
