#include "daemon/viewer/command_queue.h"

namespace qbx {

CommandQueue::CommandQueue(Limits limits)
    : limits_(limits),
      entries_(limits.waiting),
      // Every sender in use has a command waiting or running, and one more
      // line is there for a newcomer when all of them are.
      lines_(limits.waiting + limits.running + 1) {
  for (std::size_t i = entries_.size(); i-- > 0;) {
    entries_[i].next = free_;
    free_ = static_cast<std::uint32_t>(i);
  }
}

CommandQueue::Pushed CommandQueue::push(std::string_view sender, std::string_view text) {
  Pushed pushed;
  Sender name{};
  sender.copy(name.data(), kMaxSender);
  SenderLine* line = line_of(name);
  if (line == nullptr || line->waiting >= limits_.waiting_per_sender) return pushed;
  if (waiting_ >= limits_.waiting) {
    // Room is taken only where it leaves the shares more even.
    SenderLine* fullest = fullest_line_but(*line);
    if (fullest == nullptr || fullest->waiting <= line->waiting + 1) return pushed;
    drop_newest(*fullest);
    pushed.displaced = true;
    pushed.displaced_sender = fullest->name;
  }
  const std::uint32_t index = free_;
  Entry& entry = entries_[index];
  free_ = entry.next;
  const std::size_t length = text.copy(entry.text.data(), kMaxText);
  entry.text[length] = '\0';
  entry.next = kNone;
  if (line->tail == kNone) {
    line->head = index;
  } else {
    entries_[line->tail].next = index;
  }
  line->tail = index;
  ++line->waiting;
  ++waiting_;
  pushed.queued = true;
  return pushed;
}

bool CommandQueue::take(Job& job) {
  if (running_ >= limits_.running) return false;
  const std::size_t count = lines_.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = (turn_ + i) % count;
    SenderLine& line = lines_[at];
    if (line.waiting == 0 || line.running) continue;
    const std::uint32_t index = line.head;
    Entry& entry = entries_[index];
    line.head = entry.next;
    if (line.head == kNone) line.tail = kNone;
    --line.waiting;
    --waiting_;
    line.running = true;
    ++running_;
    job.sender_index = at;
    job.sender = line.name;
    job.text = entry.text;
    entry.next = free_;
    free_ = index;
    turn_ = (at + 1) % count;
    return true;
  }
  return false;
}

void CommandQueue::finish(const Job& job) {
  SenderLine& line = lines_[job.sender_index];
  if (!line.running) return;
  line.running = false;
  --running_;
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
    unused->head = unused->tail = kNone;
  }
  return unused;
}

CommandQueue::SenderLine* CommandQueue::fullest_line_but(const SenderLine& line) {
  SenderLine* fullest = nullptr;
  for (SenderLine& other : lines_) {
    if (&other == &line || other.waiting == 0) continue;
    if (fullest == nullptr || other.waiting > fullest->waiting) fullest = &other;
  }
  return fullest;
}

void CommandQueue::drop_newest(SenderLine& line) {
  const std::uint32_t newest = line.tail;
  std::uint32_t before = kNone;
  for (std::uint32_t at = line.head; at != newest; at = entries_[at].next) before = at;
  if (before == kNone) {
    line.head = kNone;
  } else {
    entries_[before].next = kNone;
  }
  line.tail = before;
  entries_[newest].next = free_;
  free_ = newest;
  --line.waiting;
  --waiting_;
}

}  // namespace qbx
