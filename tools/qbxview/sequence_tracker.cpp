#include "tools/qbxview/sequence_tracker.h"

namespace qbx::qbxview {

std::optional<SequenceJump> SequenceTracker::observe(std::uint32_t sequence) {
  std::optional<SequenceJump> jump;
  if (expected_ && *expected_ != sequence) jump = SequenceJump{*expected_, sequence};
  expected_ = sequence + 1;
  return jump;
}

}  // namespace qbx::qbxview
