// How a command or an input waits between its steps: the playback commands
// hold their button presses for fixed times, an HDMI mode change waits for
// the display, an RC shot for the camera's mode. Tests hand in a pause that
// notes the waits instead of sleeping.
#pragma once

#include <chrono>
#include <thread>

namespace qbx {

class CommandPause {
 public:
  virtual ~CommandPause() = default;
  virtual void wait(std::chrono::milliseconds duration) const = 0;
};

class SleepingPause final : public CommandPause {
 public:
  void wait(std::chrono::milliseconds duration) const override { std::this_thread::sleep_for(duration); }
};

// The pause of the daemon: the calling thread sleeps.
inline const CommandPause& sleeping_pause() {
  static const SleepingPause pause;
  return pause;
}

}  // namespace qbx
