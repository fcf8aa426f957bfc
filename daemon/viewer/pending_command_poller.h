// Every 10 ms: runs the JSON command that a sibling process left in the HUD
// record, and sends the RC channel and joystick status messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/clock.h"
#include "daemon/state/records.h"
#include "daemon/viewer/command_handlers.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

std::array<std::uint8_t, 67> build_rc_channels_message(const HudRecord& hud);
// The 41-byte joystick message, or with `full` false its 7-byte form.
struct JoystickMessage {
  std::array<std::uint8_t, 41> bytes{};
  std::size_t length = 0;
};
JoystickMessage build_joystick_message(const HudRecord& hud, bool full);

class PendingCommandPoller {
 public:
  static constexpr int kPeriodUs = 10'000;
  static constexpr std::int32_t kRcMessageEveryMs = 300;
  static constexpr std::int32_t kJoystickMessageEveryMs = 300;
  static constexpr std::int32_t kIdleJoystickMessageEveryMs = 1000;

  PendingCommandPoller(Records& records, ViewerLink& viewers, CommandHandlers& handlers, const Clock& clock)
      : records_(records), viewers_(viewers), handlers_(handlers), clock_(clock) {}
  PendingCommandPoller(const PendingCommandPoller&) = delete;
  PendingCommandPoller& operator=(const PendingCommandPoller&) = delete;

  void start();
  // One pass, without the pause that follows it.
  void run_pass();

 private:
  void run_pending_command();
  void send_rc_channels(std::int32_t now);
  void send_joystick(std::int32_t now);
  static bool due(std::optional<std::int32_t>& last, std::int32_t now, std::int32_t every);

  Records& records_;
  ViewerLink& viewers_;
  CommandHandlers& handlers_;
  const Clock& clock_;
  // Nothing sent yet is due at once, whatever the clock reads: a stamp of 0
  // would hold the messages back for weeks while now_ms is negative.
  std::optional<std::int32_t> last_rc_message_;
  std::optional<std::int32_t> last_joystick_message_;
};

}  // namespace qbx
