// A chunk cut into datagrams of at most `limit` bytes, in order, each as
// full as it can be: the fewest datagrams, and no empty one after a chunk
// that fills its last datagram exactly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qbx::framepump {

// Calls send(segment, size) for each segment and stops at the first one that
// returns false; false then. `limit` must be at least 1 (the options make
// sure of it).
template <class Send>
bool for_each_segment(const std::uint8_t* chunk, std::size_t length, std::size_t limit, Send&& send) {
  for (std::size_t at = 0; at < length; at += limit) {
    const std::size_t size = length - at < limit ? length - at : limit;
    if (!send(chunk + at, size)) return false;
  }
  return true;
}

}  // namespace qbx::framepump
