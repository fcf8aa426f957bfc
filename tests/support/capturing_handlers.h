// Command handlers that only remember what reached them, for tests of the
// code that dispatches commands. Safe to call from several threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/viewer/command_handlers.h"
#include "tests/support/wait.h"

namespace qbx::test {

struct GimbalCall {
  int kind;
  std::int16_t first;
  std::int16_t second;
  bool operator==(const GimbalCall&) const = default;
};

class CapturingHandlers final : public CommandHandlers {
 public:
  void send_test_packet(const char* frame_text) override {
    std::lock_guard lock(mutex_);
    test_frames_.emplace_back(frame_text);
  }
  void gimbal_command(int kind, std::int16_t first, std::int16_t second) override {
    std::lock_guard lock(mutex_);
    gimbal_calls_.push_back({kind, first, second});
  }
  void handle_json_command(const char* text) override {
    std::lock_guard lock(mutex_);
    json_commands_.emplace_back(text);
  }
  CommandLane json_command_lane(const char*) override { return CommandLane::Quick; }

  std::vector<std::string> test_frames() const { return copy(test_frames_); }
  std::vector<GimbalCall> gimbal_calls() const { return copy(gimbal_calls_); }
  std::vector<std::string> json_commands() const { return copy(json_commands_); }

  // Waits until `count` JSON commands have arrived.
  bool wait_for_json(std::size_t count, std::chrono::milliseconds timeout) const {
    return wait_until([&] { return json_commands().size() >= count; }, timeout);
  }

 private:
  template <class T>
  std::vector<T> copy(const std::vector<T>& items) const {
    std::lock_guard lock(mutex_);
    return items;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> test_frames_;
  std::vector<GimbalCall> gimbal_calls_;
  std::vector<std::string> json_commands_;
};

}  // namespace qbx::test
