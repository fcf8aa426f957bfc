// The workers that run the viewers' JSON commands: a fixed number of threads
// and a bounded queue shared fairly between senders (see CommandQueue). A
// command may hold its worker for seconds (the playback commands' button
// sequences), so a few blocked workers still leave others for the rest.
#pragma once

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
  // A sender holds one worker at most, so a handful of senders in the
  // middle of playback sequences still leave workers for the rest. The room
  // of 64 commands is 32 kB.
  struct Limits {
    std::size_t workers = 8;
    std::size_t waiting = 64;
    std::size_t waiting_per_sender = 16;
  };

  // `clock` paces the log lines of dropped commands.
  CommandWorkers(CommandHandlers& handlers, const Clock& clock) : CommandWorkers(handlers, clock, Limits{}) {}
  CommandWorkers(CommandHandlers& handlers, const Clock& clock, Limits limits);
  CommandWorkers(const CommandWorkers&) = delete;
  CommandWorkers& operator=(const CommandWorkers&) = delete;
  // Lets the running commands end, drops the waiting ones, joins the workers.
  ~CommandWorkers();

  void start();
  // Queues one command from `sender` (the address text of a viewer); false
  // when it was dropped for want of room.
  bool submit(std::string_view sender, std::string_view text) override;

 private:
  void work();
  void log_dropped(std::string_view sender);

  CommandHandlers& handlers_;
  LogLimiter dropped_lines_;
  std::mutex mutex_;  // guards queue_ and stopping_
  std::condition_variable ready_;
  CommandQueue queue_;
  bool stopping_ = false;
  std::vector<JoinedThread> threads_;  // last, so that they go first
};

}  // namespace qbx
