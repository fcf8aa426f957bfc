#include "daemon/viewer/command_workers.h"

namespace qbx {

CommandWorkers::CommandWorkers(CommandHandlers& handlers, const Clock& clock, Limits limits)
    : handlers_(handlers),
      limits_(limits),
      dropped_lines_(&clock),
      queue_(limits),
      threads_(limits.quick.running + limits.slow.running) {}

CommandWorkers::~CommandWorkers() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (std::condition_variable& lane : ready_) lane.notify_all();
  threads_.clear();
}

void CommandWorkers::start() {
  for (std::size_t i = 0; i < threads_.size(); ++i) {
    const CommandLane lane = i < limits_.quick.running ? CommandLane::Quick : CommandLane::Slow;
    if (!threads_[i].start([this, lane] { work(lane); })) {
      log_line("command worker %zu of %zu not started\n", i + 1, threads_.size());
    }
  }
}

bool CommandWorkers::submit(std::string_view sender, std::string_view text) {
  // The handlers read a whole text, as the worker will hand it to them.
  CommandQueue::Text command{};
  text.copy(command.data(), CommandQueue::kMaxText);
  const CommandLane lane = handlers_.json_command_lane(command.data());
  CommandQueue::Pushed pushed;
  {
    const std::lock_guard lock(mutex_);
    pushed = queue_.push(sender, lane, command.data());
  }
  if (pushed.queued) ready(lane).notify_one();
  if (pushed.displaced) log_dropped(pushed.displaced_sender.data());
  if (!pushed.queued) log_dropped(sender);
  return pushed.queued;
}

void CommandWorkers::log_dropped(std::string_view sender) {
  log_line(dropped_lines_, "json command from %.*s dropped, command queue full\n",
           static_cast<int>(sender.size()), sender.data());
}

void CommandWorkers::work(CommandLane lane) {
  CommandQueue::Job job;
  for (;;) {
    bool more_waiting = false;
    {
      std::unique_lock lock(mutex_);
      ready(lane).wait(lock, [&] { return stopping_ || queue_.take(lane, job); });
      if (stopping_) return;
      more_waiting = queue_.waiting(lane) != 0;
    }
    // What this worker leaves may be for an idle one (a sender whose command
    // was running when it came, or one of several).
    if (more_waiting) ready(lane).notify_one();
    handlers_.handle_json_command(job.text.data());
    bool slow_waiting = false;
    {
      const std::lock_guard lock(mutex_);
      queue_.finish(job);
      slow_waiting = lane == CommandLane::Quick && queue_.waiting(CommandLane::Slow) != 0;
    }
    // A slow command of the sender may have waited for this one.
    if (slow_waiting) ready(CommandLane::Slow).notify_one();
  }
}

}  // namespace qbx
