// Follows the box's frame sequence number and tells lost frames from late
// ones. The box numbers every frame of every channel with one counter, so only
// a viewer that gets every channel can tell a loss: an only-data viewer's
// numbers skip the video and audio frames it never asked for.
//
// Frames of different channels leave the box from different threads and may
// arrive a few places out of order. A frame that is missing when a later one
// arrives is a hole; a hole filled within the reorder window was reordered,
// one still open after it was lost.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace qbx::qbxview {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::chrono::milliseconds kReorderWindow{500};

struct SequenceEvent {
  enum class Kind {
    Gap,        // frames [expected, got) never arrived: `frames` lost
    Reordered,  // `got` arrived after a frame `frames` places ahead of it
    Back,       // `got` lies behind every hole: a repeat, or the box restarted
  };
  Kind kind = Kind::Gap;
  std::uint32_t expected = 0;
  std::uint32_t got = 0;
  std::uint32_t frames = 0;
};

using SequenceEvents = std::vector<SequenceEvent>;

// Which frames a viewer gets; only one that gets them all can count losses.
enum class ViewerChannels { All, DataOnly };

class SequenceTracker {
 public:
  explicit SequenceTracker(ViewerChannels channels, std::chrono::milliseconds reorder_window = kReorderWindow)
      : counts_losses_(channels == ViewerChannels::All), reorder_window_(reorder_window) {}

  bool counts_losses() const { return counts_losses_; }

  // Adds what the arrival of `sequence` at `now` tells to `events`.
  void observe(std::uint32_t sequence, SteadyTime now, SequenceEvents& events);
  // Adds a Gap for each hole that has been open for the whole window.
  void settle(SteadyTime now, SequenceEvents& events);

 private:
  struct Hole {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    SteadyTime opened;

    bool holds(std::uint32_t sequence) const { return sequence - first < count; }
  };

  void open_hole(std::uint32_t first, std::uint32_t count, SteadyTime now, SequenceEvents& events);
  bool fill_hole(std::uint32_t sequence, SequenceEvents& events);
  void step_back(std::uint32_t sequence, SequenceEvents& events);
  void close_oldest_hole(SequenceEvents& events);

  bool counts_losses_;
  std::chrono::milliseconds reorder_window_;
  std::optional<std::uint32_t> next_;
  // A step back that the next frame continues is a restart of the counter.
  std::optional<std::uint32_t> restarted_next_;
  // Oldest first; each hole lies behind the ones opened after it.
  std::deque<Hole> holes_;
};

}  // namespace qbx::qbxview
