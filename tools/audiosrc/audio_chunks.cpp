#include "tools/audiosrc/audio_chunks.h"

#include <cmath>

namespace qbx::audiosrc {

void fill_chunk(std::span<std::uint8_t> chunk, std::uint32_t index) {
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    chunk[i] = i < 4 ? static_cast<std::uint8_t>(index >> (8 * i)) : static_cast<std::uint8_t>(index + i);
  }
}

ChunkSchedule::ChunkSchedule(timespec start, double rate) : start_(start), period_ns_(1e9 / rate) {}

timespec ChunkSchedule::due(std::int64_t index) const {
  constexpr long long kNsPerS = 1'000'000'000;
  const auto offset = static_cast<long long>(std::llround(static_cast<double>(index) * period_ns_));
  const long long ns = start_.tv_nsec + offset % kNsPerS;
  timespec at{};
  at.tv_sec = start_.tv_sec + static_cast<time_t>(offset / kNsPerS + ns / kNsPerS);
  at.tv_nsec = static_cast<long>(ns % kNsPerS);
  return at;
}

}  // namespace qbx::audiosrc
