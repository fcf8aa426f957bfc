// Fields that several threads or processes touch are single aligned words,
// read and written whole. These keep each access one relaxed atomic.
#pragma once

#include <atomic>

namespace qbx {

template <class T>
T load_relaxed(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <class T, class U>
void store_relaxed(T& field, U value) {
  std::atomic_ref<T>(field).store(static_cast<T>(value), std::memory_order_relaxed);
}

}  // namespace qbx
