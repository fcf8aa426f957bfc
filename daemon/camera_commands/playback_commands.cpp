#include "daemon/camera_commands/playback_commands.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/log.h"
#include "common/printable_text.h"
#include "common/relaxed.h"
#include "daemon/camera_commands/gimbal_and_button_packets.h"

namespace qbx {

using namespace std::chrono_literals;

// One press of the handle's buttons: the press report `repetitions` times to
// the camera and the gimbal, held for `hold`, then as many releases to both,
// and a wait of `tail`.
struct ButtonSequence {
  ButtonPayload press;
  int repetitions;
  std::chrono::milliseconds hold;
  std::chrono::milliseconds tail = 0ms;
  // "play": both press reports of a repetition go to the camera.
  bool presses_only_to_camera = false;
};

namespace {

// Playback button reports are type 00, from the handle to the camera or the
// gimbal.
constexpr std::uint8_t kPlaybackReportType = 0x00;
constexpr std::uint8_t kNormalReport = 0x0D;
constexpr std::uint8_t kHeldReport = 0x0F;
constexpr auto kReportGap = 10ms;
// The camera's playback state while it asks to confirm a deletion.
constexpr std::uint8_t kDeleteConfirmation = 4;

constexpr ButtonPayload press(std::array<std::uint8_t, 5> buttons, std::uint8_t mode = kNormalReport,
                              std::uint8_t dial = 0x00) {
  return button_payload(buttons, mode, dial);
}
constexpr ButtonPayload kRelease = press({0x00, 0x00, 0x00, 0x00, 0x00});
constexpr ButtonPayload kHeld = press({0x00, 0x00, 0x00, 0x00, 0x00}, kHeldReport);
constexpr ButtonPayload kSelectPress = press({0x00, 0x00, 0x04, 0x00, 0x00});
constexpr ButtonPayload kPlayPress = press({0x00, 0x00, 0x02, 0x00, 0x00});
constexpr ButtonPayload kCancelPress = press({0x00, 0x00, 0x01, 0x00, 0x00});

// Each action's sequence, and the one that follows it, if any.
struct PlaybackAction {
  std::string_view name;
  ButtonSequence first;
  std::optional<ButtonSequence> then = std::nullopt;
};
constexpr PlaybackAction kActions[] = {
    {"enter", {press({0x03, 0x00, 0x00, 0x00, 0x00}), 3, 100ms}},
    {"exit", {press({0x01, 0x00, 0x00, 0x00, 0x00}), 3, 100ms}},
    {"list", {press({0x00, 0x00, 0x00, 0x08, 0x00}), 3, 100ms}},
    {"back", {press({0x00, 0x00, 0x00, 0x01, 0x00}), 5, 100ms, 2500ms}, ButtonSequence{kHeld, 5, 1200ms}},
    {"cancel", {kCancelPress, 5, 100ms}, ButtonSequence{kCancelPress, 3, 100ms}},
    {"next", {press({0x00, 0x00, 0x20, 0x00, 0x00}), 3, 100ms}},
    {"prev", {press({0x00, 0x00, 0x40, 0x00, 0x00}), 3, 100ms}},
    {"play", {kPlayPress, 3, 100ms, 0ms, true}},
    {"selectmode", {kSelectPress, 3, 100ms}},
    {"selectall", {press({0x00, 0x00, 0x00, 0x20, 0x00}, kNormalReport, 0xFD), 3, 100ms}},
    {"deselectall", {press({0x00, 0x00, 0x00, 0x20, 0x00}, kNormalReport, 0xFC), 3, 100ms}},
};
constexpr std::string_view kDelete = "delete";
constexpr ButtonSequence kOpenDeletion = {kSelectPress, 3, 100ms};
constexpr ButtonSequence kConfirmDeletion[] = {{kHeld, 5, 100ms, 2500ms}, {kPlayPress, 5, 1200ms}};

const PlaybackAction* find_action(std::string_view name) {
  for (const PlaybackAction& action : kActions) {
    if (action.name == name) return &action;
  }
  return nullptr;
}

}  // namespace

void PlaybackCommands::playback(const JsonCommand& command) {
  const std::string_view param = command.param();
  const PlaybackAction* action = find_action(param);
  if (action == nullptr && param != kDelete) return;
  log_line("playback command: %s\n", printable(command.param()).c_str());
  if (action == nullptr) {
    delete_files();
    return;
  }
  run(action->first);
  if (action->then) run(*action->then);
}

// Opens the camera's delete confirmation unless it is showing, and confirms
// it once it shows.
void PlaybackCommands::delete_files() {
  if (!delete_confirmation_shown()) {
    run(kOpenDeletion);
    if (!delete_confirmation_shown()) return;
  }
  for (const ButtonSequence& sequence : kConfirmDeletion) run(sequence);
}

bool PlaybackCommands::delete_confirmation_shown() const {
  return load_relaxed(records_.hud_record().playback_state) == kDeleteConfirmation;
}

void PlaybackCommands::run(const ButtonSequence& sequence) {
  const std::uint8_t second_receiver = sequence.presses_only_to_camera ? kCameraUnit : kGimbalUnit;
  const auto report = [&](const ButtonPayload& payload, std::uint8_t receiver) {
    send_command(link_, {kHandleUnit, receiver, kButtonSet, kButtonId, kPlaybackReportType}, payload);
    pause_.wait(kReportGap);
  };
  for (int i = 0; i < sequence.repetitions; ++i) {
    report(sequence.press, kCameraUnit);
    report(sequence.press, second_receiver);
  }
  pause_.wait(sequence.hold);
  for (int i = 0; i < sequence.repetitions; ++i) {
    report(kRelease, kCameraUnit);
    report(kRelease, kGimbalUnit);
  }
  if (sequence.tail > 0ms) pause_.wait(sequence.tail);
}

}  // namespace qbx
