// Follows the box's frame sequence number, one counter over all channels,
// and reports where it jumps.
#pragma once

#include <cstdint>
#include <optional>

namespace qbx::qbxview {

struct SequenceJump {
  std::uint32_t expected = 0;
  std::uint32_t got = 0;

  // Frames missing before `got`, counted across the 2^32 wrap.
  std::uint32_t lost() const { return got - expected; }
  // A jump of half the range or more is a step back (a restarted box or a
  // reordered frame), not a loss.
  bool backwards() const { return lost() >= 0x80000000u; }
};

class SequenceTracker {
 public:
  // Nothing for the first frame and for the expected next one.
  std::optional<SequenceJump> observe(std::uint32_t sequence);

 private:
  std::optional<std::uint32_t> expected_;
};

}  // namespace qbx::qbxview
