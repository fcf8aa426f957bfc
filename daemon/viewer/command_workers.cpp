#include "daemon/viewer/command_workers.h"

namespace qbx {

CommandWorkers::CommandWorkers(CommandHandlers& handlers, const Clock& clock, Limits limits)
    : handlers_(handlers),
      dropped_lines_(&clock),
      queue_({limits.waiting, limits.waiting_per_sender, limits.workers}),
      threads_(limits.workers) {}

CommandWorkers::~CommandWorkers() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  threads_.clear();
}

void CommandWorkers::start() {
  for (std::size_t i = 0; i < threads_.size(); ++i) {
    if (!threads_[i].start([this] { work(); })) {
      log_line("command worker %zu of %zu not started\n", i + 1, threads_.size());
    }
  }
}

bool CommandWorkers::submit(std::string_view sender, std::string_view text) {
  CommandQueue::Pushed pushed;
  {
    const std::lock_guard lock(mutex_);
    pushed = queue_.push(sender, text);
  }
  if (pushed.queued) ready_.notify_one();
  if (pushed.displaced) log_dropped(pushed.displaced_sender.data());
  if (!pushed.queued) log_dropped(sender);
  return pushed.queued;
}

void CommandWorkers::log_dropped(std::string_view sender) {
  log_line(dropped_lines_, "json command from %.*s dropped, command queue full\n",
           static_cast<int>(sender.size()), sender.data());
}

void CommandWorkers::work() {
  CommandQueue::Job job;
  for (;;) {
    bool more_waiting = false;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || queue_.take(job); });
      if (stopping_) return;
      more_waiting = queue_.waiting() != 0;
    }
    // What this worker leaves may be for an idle one (a sender whose command
    // was running when it came, or one of several).
    if (more_waiting) ready_.notify_one();
    handlers_.handle_json_command(job.text.data());
    const std::lock_guard lock(mutex_);
    queue_.finish(job);
  }
}

}  // namespace qbx
