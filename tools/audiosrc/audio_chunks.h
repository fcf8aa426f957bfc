// The chunks that audiosrc sends and the steady clock that spaces them.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace qbx::audiosrc {

// Chunk `index`: the index as 32-bit little-endian in bytes 0-3 (as far as
// the chunk reaches), then (index + i) mod 256 in each further byte i.
void fill_chunk(std::span<std::uint8_t> chunk, std::uint32_t index);

// Send times on the monotonic clock: chunk k is due at start + k / rate, so
// a late send does not shift the chunks after it.
class ChunkSchedule {
 public:
  ChunkSchedule(timespec start, double rate);
  timespec due(std::int64_t index) const;

 private:
  timespec start_;
  double period_ns_;
};

}  // namespace qbx::audiosrc
