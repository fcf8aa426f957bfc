#include "daemon/camera_commands/focus_commands.h"

#include <cstdint>
#include <string_view>

#include "common/log.h"
#include "daemon/camera_commands/gimbal_and_button_packets.h"

namespace qbx {
namespace {

constexpr std::uint8_t kFocusAssistantsId = 0x9A;
// Bits of the focus assistant byte, as the lens report has them.
constexpr unsigned kManualFocusAssistant = 0x01;
constexpr unsigned kAutofocusAssistant = 0x02;

enum FocusType { kManualFocus = 0, kAutofocus = 1, kUnlimitedAutofocus = 2 };

// An assistant is on or off; held to its bit, it cannot reach the other
// assistant's.
int switch_of(const char* text) {
  return decimal_integer(text, 0, 1);
}
// The focus point is a fraction of the frame, 0 to 1 across and down.
float fraction_of(const char* text) {
  return static_cast<float>(decimal_number(text, 0.0, 1.0));
}
// Held to 0-100 %, the position stays within the lens's focus range.
constexpr double kMaxPercent = 100.0;

}  // namespace

void FocusCommands::focus(const JsonCommand& command) {
  const std::string_view param = command.param();
  if (param == "type") {
    focus_type(command.value1());
  } else if (param == "point") {
    focus_point(command);
  } else if (param == "manual") {
    manual_focus(command);
  } else if (param == "mfa") {
    manual_focus_assistant(switch_of(command.value1()));
  } else if (param == "afa") {
    autofocus_assistant(switch_of(command.value1()));
  } else if (param == "realtime") {
    realtime_autofocus(decimal_integer(command.value1()));
  }
}

// MF acts only while the camera is in autofocus.
void FocusCommands::focus_type(std::string_view type) {
  if (type == "mf") {
    operations_.set_focus_type(kManualFocus);
  } else if (type == "af") {
    operations_.set_focus_type(kAutofocus);
  } else if (type == "afunlim") {
    operations_.set_focus_type(kUnlimitedAutofocus);
  }
}

void FocusCommands::focus_point(const JsonCommand& command) {
  operations_.set_focus_type(kAutofocus);
  operations_.set_focus_point(fraction_of(command.value1()), fraction_of(command.value2()));
}

// Leaves autofocus first; the position needs the lens's focus range, which
// the camera's first lens report brings.
void FocusCommands::manual_focus(const JsonCommand& command) {
  operations_.set_focus_type(kManualFocus);
  operations_.set_manual_focus(decimal_number(command.value1(), 0.0, kMaxPercent));
}

// Each assistant keeps the other one's bit as the camera last reported it.
void FocusCommands::manual_focus_assistant(int on) {
  log_line("set MF assistant to %d\n", on);
  const unsigned flags = camera_.focus_assistant_flags.load(std::memory_order_relaxed);
  const unsigned value = static_cast<unsigned>(on) | (flags & kAutofocusAssistant);
  send_command(link_, camera_setting(kFocusAssistantsId), {static_cast<std::uint8_t>(value & 0xFF)});
}

void FocusCommands::autofocus_assistant(int on) {
  log_line("set AF assistant to %d\n", on);
  const unsigned flags = camera_.focus_assistant_flags.load(std::memory_order_relaxed);
  const unsigned value = (flags & kManualFocusAssistant) | static_cast<unsigned>(on) * 2U;
  send_command(link_, camera_setting(kFocusAssistantsId), {static_cast<std::uint8_t>(value & 0xFF)});
}

void FocusCommands::realtime_autofocus(int value) {
  log_line("set Real-time AF to %d\n", value);
  send_gimbal_parameter(link_, GimbalParameter::RealtimeAutofocus, static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace qbx
