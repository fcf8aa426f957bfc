#include "tools/qbxview/sequence_tracker.h"

#include <algorithm>

namespace qbx::qbxview {
namespace {

// Heavy loss opens many holes; past this many the oldest counts as lost at
// once, so that memory stays bounded whatever arrives.
constexpr std::size_t kMaxHoles = 1024;

bool is_ahead(std::uint32_t distance) {
  return distance < 0x80000000u;
}

}  // namespace

void SequenceTracker::observe(std::uint32_t sequence, SteadyTime now, SequenceEvents& events) {
  if (!counts_losses_) return;
  if (restarted_next_ && *restarted_next_ == sequence) {
    holes_.clear();
    next_ = sequence;
  }
  restarted_next_.reset();
  if (!next_) next_ = sequence;
  const std::uint32_t ahead = sequence - *next_;
  if (ahead != 0 && is_ahead(ahead)) open_hole(*next_, ahead, now, events);
  if (is_ahead(ahead)) {
    next_ = sequence + 1;
  } else if (!fill_hole(sequence, events)) {
    step_back(sequence, events);
  }
}

void SequenceTracker::settle(SteadyTime now, SequenceEvents& events) {
  while (!holes_.empty() && now - holes_.front().opened >= reorder_window_) close_oldest_hole(events);
}

void SequenceTracker::open_hole(std::uint32_t first, std::uint32_t count, SteadyTime now,
                                SequenceEvents& events) {
  holes_.push_back({first, count, now});
  if (holes_.size() > kMaxHoles) close_oldest_hole(events);
}

bool SequenceTracker::fill_hole(std::uint32_t sequence, SequenceEvents& events) {
  const auto hole =
      std::find_if(holes_.begin(), holes_.end(), [&](const Hole& h) { return h.holds(sequence); });
  if (hole == holes_.end()) return false;
  events.push_back({SequenceEvent::Kind::Reordered, 0, sequence, *next_ - 1 - sequence});
  const Hole before{hole->first, sequence - hole->first, hole->opened};
  const Hole after{sequence + 1, hole->count - before.count - 1, hole->opened};
  auto at = holes_.erase(hole);
  if (after.count != 0) at = holes_.insert(at, after);
  if (before.count != 0) holes_.insert(at, before);
  return true;
}

void SequenceTracker::step_back(std::uint32_t sequence, SequenceEvents& events) {
  events.push_back({SequenceEvent::Kind::Back, *next_, sequence, 0});
  restarted_next_ = sequence + 1;
}

void SequenceTracker::close_oldest_hole(SequenceEvents& events) {
  const Hole& hole = holes_.front();
  events.push_back({SequenceEvent::Kind::Gap, hole.first, hole.first + hole.count, hole.count});
  holes_.pop_front();
}

}  // namespace qbx::qbxview
