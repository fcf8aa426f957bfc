// Fields that several threads or processes touch are single aligned words,
// read and written whole. These keep each access one relaxed atomic.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string_view>

namespace qbx {

template <class T>
T load_relaxed(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <class T, class U>
void store_relaxed(T& field, U value) {
  std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}

// Every element of `field` := value.
template <class T, std::size_t N, class U>
void fill_relaxed(T (&field)[N], U value) {
  for (T& element : field) store_relaxed(element, value);
}

// A text field := at most `max_length` (and N - 1) characters of `text`,
// the rest zeros, each byte one store: a reader may see the old and the new
// text mixed, but never a byte that belongs to neither.
template <std::size_t N>
void store_text_relaxed(char (&field)[N], std::string_view text, std::size_t max_length = N - 1) {
  const std::size_t length = std::min({text.size(), max_length, N - 1});
  for (std::size_t i = 0; i < N; ++i) store_relaxed(field[i], i < length ? text[i] : '\0');
}

// A copy of a text field that another thread may be rewriting, each byte
// read whole.
template <std::size_t N>
void load_text_relaxed(const char (&field)[N], char (&copy)[N]) {
  for (std::size_t i = 0; i < N; ++i) copy[i] = load_relaxed(field[i]);
}

}  // namespace qbx
