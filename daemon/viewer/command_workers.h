// The workers that run the viewers' JSON commands: a fixed number of threads
// for each lane and a bounded queue shared fairly between senders (see
// CommandQueue). The slow lane's workers run the commands that hold their
// thread for seconds (a Wi-Fi scan, a change of the HDMI mode, the playback
// button sequences), so these never keep a worker from the quick ones, nor
// a sender's slow command its quick ones.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/log.h"
#include "common/thread.h"
#include "daemon/viewer/command_handlers.h"
#include "daemon/viewer/command_queue.h"

namespace qbx {

// Where the command port hands the viewers' JSON commands.
class JsonCommandSink {
 public:
  virtual ~JsonCommandSink() = default;
  // Takes one command from `sender` (the address text of a viewer); false
  // when it was dropped.
  virtual bool submit(std::string_view sender, std::string_view text) = 0;
};

class CommandWorkers final : public JsonCommandSink {
 public:
  // A sender holds one worker of each lane at most, so a handful of senders
  // in the middle of scans or playback sequences still leave workers for the
  // rest. A sender's slow commands pile up behind the one running, a second
  // or more each: 32 of them may wait (a burst of 32 HDMI mode changes is
  // taken whole), all the more since every remote viewer's come from the
  // relay server's address. Quick ones run off in milliseconds. The room of
  // the two lanes is 64 kB.
  using Limits = CommandQueue::Limits;
  static constexpr Limits kLimits{.quick = {.waiting = 64, .waiting_per_sender = 16, .running = 4},
                                  .slow = {.waiting = 64, .waiting_per_sender = 32, .running = 4}};

  // `clock` paces the log lines of dropped commands.
  CommandWorkers(CommandHandlers& handlers, const Clock& clock) : CommandWorkers(handlers, clock, kLimits) {}
  CommandWorkers(CommandHandlers& handlers, const Clock& clock, Limits limits);
  CommandWorkers(const CommandWorkers&) = delete;
  CommandWorkers& operator=(const CommandWorkers&) = delete;
  // Lets the running commands end, drops the waiting ones, joins the workers.
  ~CommandWorkers();

  void start();
  // Queues one command from `sender` (the address text of a viewer) in the
  // lane the handlers give it; false when it was dropped for want of room.
  bool submit(std::string_view sender, std::string_view text) override;

 private:
  void work(CommandLane lane);
  std::condition_variable& ready(CommandLane lane) { return ready_[static_cast<std::size_t>(lane)]; }
  void log_dropped(std::string_view sender);

  CommandHandlers& handlers_;
  const Limits limits_;
  LogLimiter dropped_lines_;
  std::mutex mutex_;                              // guards queue_ and stopping_
  std::array<std::condition_variable, 2> ready_;  // a command may start in the lane
  CommandQueue queue_;
  bool stopping_ = false;
  std::vector<JoinedThread> threads_;  // last, so that they go first
};

}  // namespace qbx
