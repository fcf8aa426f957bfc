#include "daemon/viewer/pending_command_poller.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "common/relaxed.h"
#include "common/thread.h"
#include "daemon/viewer/message_bytes.h"

namespace qbx {

std::array<std::uint8_t, 67> build_rc_channels_message(const HudRecord& hud) {
  std::array<std::uint8_t, 67> message{};
  message[0] = 15;
  message[1] = load_relaxed(hud.rc_input_state);
  message[2] = 32;
  for (std::size_t i = 0; i < 32; ++i) {
    put_u16(&message[3 + 2 * i], static_cast<std::uint16_t>(load_relaxed(hud.rc_channels[i])));
  }
  return message;
}

JoystickMessage build_joystick_message(const HudRecord& hud, bool full) {
  JoystickMessage message;
  auto& bytes = message.bytes;
  bytes[0] = 17;
  bytes[1] = load_relaxed(hud.joystick_state);
  if (!full) {
    message.length = 7;
    return message;
  }
  bytes[2] = load_relaxed(hud.joystick_byte_2);
  bytes[3] = load_relaxed(hud.joystick_byte_3);
  const std::uint32_t buttons = load_relaxed(hud.js_buttons);
  put_u16(&bytes[4], static_cast<std::uint16_t>(buttons));
  put_u16(&bytes[6], static_cast<std::uint16_t>(buttons >> 16));
  bytes[8] = 16;
  for (std::size_t i = 0; i < 16; ++i) {
    put_u16(&bytes[9 + 2 * i], static_cast<std::uint16_t>(load_relaxed(hud.js_axes[i])));
  }
  message.length = 41;
  return message;
}

void PendingCommandPoller::start() {
  start_detached_thread([this] {
    for (;;) {
      run_pass();
      std::this_thread::sleep_for(std::chrono::microseconds(kPeriodUs));
    }
  });
}

void PendingCommandPoller::run_pass() {
  const std::int32_t now = clock_.now_ms();
  run_pending_command();
  const ConfigRecord& config = records_.config_record();
  if (load_relaxed(config.rc_input_enabled)) send_rc_channels(now);
  send_joystick(now);
}

// Sibling processes write the command into the shared record; it is copied
// out whole before it runs, then the field is cleared for the next one.
void PendingCommandPoller::run_pending_command() {
  auto& pending = records_.hud_record().pending_command;
  if (load_relaxed(pending[0]) == '\0') return;
  char command[sizeof pending];
  for (std::size_t i = 0; i < sizeof pending; ++i) command[i] = load_relaxed(pending[i]);
  command[sizeof command - 1] = '\0';
  handlers_.handle_json_command(command);
  for (auto& c : pending) store_relaxed(c, '\0');
}

bool PendingCommandPoller::due(std::optional<std::int32_t>& last, std::int32_t now, std::int32_t every) {
  if (last && elapsed_ms(now, *last) <= every) return false;
  last = now;
  return true;
}

void PendingCommandPoller::send_rc_channels(std::int32_t now) {
  if (!due(last_rc_message_, now, kRcMessageEveryMs)) return;
  const auto message = build_rc_channels_message(records_.hud_record());
  viewers_.send_to_viewers(message.data(), message.size(), 0);
}

void PendingCommandPoller::send_joystick(std::int32_t now) {
  const bool full = load_relaxed(records_.config_record().joystick_enabled);
  const std::int32_t every = full ? kJoystickMessageEveryMs : kIdleJoystickMessageEveryMs;
  if (!due(last_joystick_message_, now, every)) return;
  const auto message = build_joystick_message(records_.hud_record(), full);
  viewers_.send_to_viewers(message.bytes.data(), message.length, 0);
}

}  // namespace qbx
