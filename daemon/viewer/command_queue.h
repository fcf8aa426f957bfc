// The JSON commands that wait for a command worker. Anyone on the box's
// networks may send commands, as many as they like, so the queue is bounded
// in total and per sender, a sender that wants room takes it from the one
// holding most, and senders take turns at the workers. A sender's commands
// run one at a time, in the order they came.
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

namespace qbx {

class CommandQueue {
 public:
  static constexpr std::size_t kMaxText = 511;
  static constexpr std::size_t kMaxSender = 19;  // as a viewer's address text

  using Text = std::array<char, kMaxText + 1>;
  using Sender = std::array<char, kMaxSender + 1>;

  struct Limits {
    std::size_t waiting;             // commands waiting, all senders together
    std::size_t waiting_per_sender;  // commands waiting from one sender
    std::size_t running;             // commands running at one time
  };

  struct Pushed {
    bool queued = false;     // false: the new command was dropped
    bool displaced = false;  // another sender's newest waiting command was dropped for it
    Sender displaced_sender{};
  };

  // A command handed to a worker: its sender and its text, zero-terminated.
  struct Job {
    std::size_t sender_index = 0;
    Sender sender{};
    Text text{};
  };

  explicit CommandQueue(Limits limits);

  // Texts longer than kMaxText are cut, senders longer than kMaxSender too.
  Pushed push(std::string_view sender, std::string_view text);
  // The oldest command of the next sender in turn that has no command
  // running; false when none may run now.
  bool take(Job& job);
  // The job's command has ended; its sender's next may run.
  void finish(const Job& job);

  std::size_t waiting() const { return waiting_; }

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  struct Entry {
    Text text{};
    std::uint32_t next = kNone;  // in its sender's line, or in the free list
  };
  struct SenderLine {
    Sender name{};
    std::uint32_t head = kNone;
    std::uint32_t tail = kNone;
    std::size_t waiting = 0;
    bool running = false;
    bool in_use() const { return waiting != 0 || running; }
  };

  SenderLine* line_of(const Sender& name);
  SenderLine* fullest_line_but(const SenderLine& line);
  void drop_newest(SenderLine& line);

  const Limits limits_;
  std::vector<Entry> entries_;
  std::vector<SenderLine> lines_;
  std::uint32_t free_ = kNone;
  std::size_t waiting_ = 0;
  std::size_t running_ = 0;
  std::size_t turn_ = 0;  // where take() starts looking, so senders take turns
};

}  // namespace qbx
