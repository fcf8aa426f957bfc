// The JSON commands that wait for a command worker, in two lanes: quick
// commands, and slow ones that hold their worker for seconds. Anyone on the
// box's networks may send commands, as many as they like, so each lane is
// bounded in total and per sender, a sender that wants room in a lane takes
// it from the one holding most there, and senders take turns at the workers.
//
// In each lane a sender's commands run one at a time, in the order they
// came, so a slow command never holds up its sender's quick ones. A slow
// command starts only once the quick ones its sender sent before it have
// ended; a quick one may run before an earlier slow one ends, which no
// setting shows, since slow commands change none.
//
// A sender is an address: a host picks its source ports at will, so keying
// by port as well would hand one host as many shares as it opens sockets.
// Viewers behind one address (a NAT, the relay server) share one.
//
// Fixed storage, set up once; not thread-safe (the command workers guard it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "daemon/viewer/command_handlers.h"

namespace qbx {

class CommandQueue {
 public:
  static constexpr std::size_t kMaxText = 511;
  static constexpr std::size_t kMaxSender = 19;  // as a viewer's address text

  using Text = std::array<char, kMaxText + 1>;
  using Sender = std::array<char, kMaxSender + 1>;

  struct LaneLimits {
    std::size_t waiting;             // commands waiting, all senders together
    std::size_t waiting_per_sender;  // commands waiting from one sender
    std::size_t running;             // commands running at one time
  };
  struct Limits {
    LaneLimits quick;
    LaneLimits slow;
  };

  struct Pushed {
    bool queued = false;     // false: the new command was dropped
    bool displaced = false;  // another sender's newest waiting command in the lane was dropped for it
    Sender displaced_sender{};
  };

  // A command handed to a worker: its lane, its sender and its text,
  // zero-terminated.
  struct Job {
    CommandLane lane = CommandLane::Quick;
    std::size_t sender_index = 0;
    Sender sender{};
    Text text{};
  };

  explicit CommandQueue(Limits limits);

  // Texts longer than kMaxText are cut, senders longer than kMaxSender too.
  Pushed push(std::string_view sender, CommandLane lane, std::string_view text);
  // The oldest command in `lane` of the next sender in turn that may start
  // one there; false when none may start now.
  bool take(CommandLane lane, Job& job);
  // The job's command has ended; its sender's next may run.
  void finish(const Job& job);

  std::size_t waiting(CommandLane lane) const { return lane_of(lane).waiting; }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  struct Entry {
    Text text{};
    std::uint64_t number = 0;    // in the order of all pushes
    std::uint32_t next = kNone;  // in its sender's line, or in the free list
  };
  // The commands of one lane's room, with their counts.
  struct Lane {
    LaneLimits limits;
    std::vector<Entry> entries;
    std::uint32_t free = kNone;
    std::size_t waiting = 0;
    std::size_t running = 0;
    std::size_t turn = 0;  // where take() starts looking, so senders take turns
  };
  // One sender's commands in one lane.
  struct SenderLane {
    std::uint32_t head = kNone;
    std::uint32_t tail = kNone;
    std::size_t waiting = 0;
    bool running = false;
    std::uint64_t running_number = 0;
    bool in_use() const { return waiting != 0 || running; }
  };
  struct SenderLine {
    Sender name{};
    std::array<SenderLane, 2> lanes{};
    SenderLane& in(CommandLane lane) { return lanes[static_cast<std::size_t>(lane)]; }
    const SenderLane& in(CommandLane lane) const { return lanes[static_cast<std::size_t>(lane)]; }
    bool in_use() const { return lanes[0].in_use() || lanes[1].in_use(); }
  };

  Lane& lane_of(CommandLane lane) { return lanes_[static_cast<std::size_t>(lane)]; }
  const Lane& lane_of(CommandLane lane) const { return lanes_[static_cast<std::size_t>(lane)]; }
  SenderLine* line_of(const Sender& name);
  SenderLine* fullest_line_but(const SenderLine& line, CommandLane lane);
  bool may_start(const SenderLine& line, CommandLane lane) const;
  bool earlier_quick_ones_ended(const SenderLine& line, std::uint64_t number) const;
  void drop_newest(SenderLine& line, CommandLane lane);

  std::array<Lane, 2> lanes_;
  std::vector<SenderLine> lines_;
  std::uint64_t next_number_ = 0;
};

}  // namespace qbx
