#include "daemon/viewer/command_queue.h"

namespace qbx {
namespace {

std::size_t room_for_senders(const CommandQueue::Limits& limits) {
  // Every sender in use has a command waiting or running, and one more line
  // is there for a newcomer when all of them are.
  return limits.quick.waiting + limits.quick.running + limits.slow.waiting + limits.slow.running + 1;
}

}  // namespace

CommandQueue::CommandQueue(Limits limits) : lines_(room_for_senders(limits)) {
  lane_of(CommandLane::Quick).limits = limits.quick;
  lane_of(CommandLane::Slow).limits = limits.slow;
  for (Lane& lane : lanes_) {
    lane.entries.resize(lane.limits.waiting);
    for (std::size_t i = lane.entries.size(); i-- > 0;) {
      lane.entries[i].next = lane.free;
      lane.free = static_cast<std::uint32_t>(i);
    }
  }
}

CommandQueue::Pushed CommandQueue::push(std::string_view sender, CommandLane lane_name,
                                        std::string_view text) {
  Pushed pushed;
  Sender name{};
  sender.copy(name.data(), kMaxSender);
  SenderLine* line = line_of(name);
  Lane& lane = lane_of(lane_name);
  if (line == nullptr || line->in(lane_name).waiting >= lane.limits.waiting_per_sender) return pushed;
  if (lane.waiting >= lane.limits.waiting) {
    // Room is taken only where it leaves the shares more even.
    SenderLine* fullest = fullest_line_but(*line, lane_name);
    if (fullest == nullptr || fullest->in(lane_name).waiting <= line->in(lane_name).waiting + 1)
      return pushed;
    drop_newest(*fullest, lane_name);
    pushed.displaced = true;
    pushed.displaced_sender = fullest->name;
  }
  const std::uint32_t index = lane.free;
  Entry& entry = lane.entries[index];
  lane.free = entry.next;
  const std::size_t length = text.copy(entry.text.data(), kMaxText);
  entry.text[length] = '\0';
  entry.number = next_number_++;
  entry.next = kNone;
  SenderLane& own = line->in(lane_name);
  if (own.tail == kNone) {
    own.head = index;
  } else {
    lane.entries[own.tail].next = index;
  }
  own.tail = index;
  ++own.waiting;
  ++lane.waiting;
  pushed.queued = true;
  return pushed;
}

bool CommandQueue::take(CommandLane lane_name, Job& job) {
  Lane& lane = lane_of(lane_name);
  if (lane.running >= lane.limits.running) return false;
  const std::size_t count = lines_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = (lane.turn + i) % count;
    SenderLine& line = lines_[at];
    if (!may_start(line, lane_name)) continue;
    SenderLane& own = line.in(lane_name);
    const std::uint32_t index = own.head;
    Entry& entry = lane.entries[index];
    own.head = entry.next;
    if (own.head == kNone) own.tail = kNone;
    --own.waiting;
    --lane.waiting;
    own.running = true;
    own.running_number = entry.number;
    ++lane.running;
    job.lane = lane_name;
    job.sender_index = at;
    job.sender = line.name;
    job.text = entry.text;
    entry.next = lane.free;
    lane.free = index;
    lane.turn = (at + 1) % count;
    return true;
  }
  return false;
}

void CommandQueue::finish(const Job& job) {
  SenderLane& own = lines_[job.sender_index].in(job.lane);
  if (!own.running) return;
  own.running = false;
  --lane_of(job.lane).running;
}

bool CommandQueue::may_start(const SenderLine& line, CommandLane lane) const {
  const SenderLane& own = line.in(lane);
  if (own.waiting == 0 || own.running) return false;
  return lane == CommandLane::Quick || earlier_quick_ones_ended(line, lane_of(lane).entries[own.head].number);
}

// A sender's quick commands run in the order they came, so the oldest that
// has not ended is the running one, else the first waiting.
bool CommandQueue::earlier_quick_ones_ended(const SenderLine& line, std::uint64_t number) const {
  const SenderLane& quick = line.in(CommandLane::Quick);
  if (quick.running) return quick.running_number > number;
  return quick.waiting == 0 || lane_of(CommandLane::Quick).entries[quick.head].number > number;
}

CommandQueue::SenderLine* CommandQueue::line_of(const Sender& name) {
  SenderLine* unused = nullptr;
  for (SenderLine& line : lines_) {
    if (line.in_use()) {
      if (line.name == name) return &line;
    } else if (unused == nullptr) {
      unused = &line;
    }
  }
  if (unused != nullptr) {
    unused->name = name;
    unused->lanes = {};
  }
  return unused;
}

CommandQueue::SenderLine* CommandQueue::fullest_line_but(const SenderLine& line, CommandLane lane) {
  SenderLine* fullest = nullptr;
  for (SenderLine& other : lines_) {
    if (&other == &line || other.in(lane).waiting == 0) continue;
    if (fullest == nullptr || other.in(lane).waiting > fullest->in(lane).waiting) fullest = &other;
  }
  return fullest;
}

void CommandQueue::drop_newest(SenderLine& line, CommandLane lane_name) {
  Lane& lane = lane_of(lane_name);
  SenderLane& own = line.in(lane_name);
  const std::uint32_t newest = own.tail;
  std::uint32_t before = kNone;
  for (std::uint32_t at = own.head; at != newest; at = lane.entries[at].next) before = at;
  if (before == kNone) {
    own.head = kNone;
  } else {
    lane.entries[before].next = kNone;
  }
  own.tail = before;
  lane.entries[newest].next = lane.free;
  lane.free = newest;
  --own.waiting;
  --lane.waiting;
}

}  // namespace qbx
