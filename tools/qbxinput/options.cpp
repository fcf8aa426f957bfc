#include "tools/qbxinput/options.h"

#include <array>
#include <string_view>
#include <vector>

#include "common/control_functions.h"
#include "tools/qbxinput/step_parser.h"

namespace qbx::qbxinput {

CommandLine parse_command_line(int argc, char* const argv[]) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return UsageError{"expected a step or --script FILE"};
  const std::string_view first = arguments.front();
  if (first == "--help" || first == "-h") return HelpRequest{};
  if (first == "--script") {
    if (arguments.size() != 2) return UsageError{"--script: expected one FILE and nothing after it"};
    return Options{std::nullopt, std::string(arguments[1])};
  }
  // Later words may be negative numbers; only the first is taken for an option.
  if (first.starts_with("-")) return UsageError{"unknown option '" + std::string(first) + "'"};
  // A step may come as separate words or as one quoted argument.
  std::vector<std::string_view> words;
  for (const std::string_view argument : arguments) {
    for (const std::string_view word : split_words(argument)) words.push_back(word);
  }
  ParsedStep step = parse_step(words);
  if (const auto* problem = std::get_if<StepProblem>(&step)) return UsageError{problem->message};
  return Options{std::get<Step>(std::move(step)), {}};
}

namespace {

// The names, wrapped into indented lines after `title`.
template <std::size_t N>
std::string name_list(std::string_view title, const std::array<std::string_view, N>& names) {
  constexpr std::size_t kWidth = 78;
  std::string text(title);
  std::size_t line_start = 0;
  for (const std::string_view name : names) {
    if (text.size() - line_start + 1 + name.size() > kWidth) {
      line_start = text.size() + 1;
      text += "\n ";
    }
    text += " ";
    text += name;
  }
  return text + "\n";
}

}  // namespace

std::string usage_text() {
  return std::string(R"(Usage: qbxinput STEP...
       qbxinput --script FILE
       qbxinput --help

Writes RC, joystick and menu input into the HUD record "/hud_mem", as the
box's reader processes do, for the daemon's control loop to act on.

Steps:
  set rc state N            RC input state, 0..255 (the daemon reads RC while 6)
  set rc FUNCTION V         stick V of an RC function, -1..1 with 0 at centre:
                            pulse 1500 + 512*V us (a receiver's full travel),
                            centred := (pulse - 1500) / 1000, absolute :=
                            (V+1)/2, present := 1, and each channel the daemon
                            maps to FUNCTION := the pulse
  set rc channel N US       pulse of channel N (0..31), held to 500..2500 us
  set js state N            joystick state, 0..255 (read by the daemon if not 0)
  set js axis K VALUE       axis K (0..15), VALUE held to -32768..32767
  set js FUNCTION V         each axis the daemon maps to FUNCTION := 32767*V
  press js BUTTON_FUNCTION  press each button the daemon maps to BUTTON_FUNCTION
  release js BUTTON_FUNCTION
  press js button I         press button I (0..31)
  release js button I
  set menu 1|0              the on-screen menu open or closed
  clear rc                  RC state 0, channels 1500 us, functions centred and
                            not present
  clear js                  joystick state 0, axes 0, no button pressed

Numbers are held to their ranges (stick positions to -1..1, states to 0..255,
menu to 0..1); channel, axis and button numbers outside the record are refused.

)") + name_list("RC functions:", kRcFunctions) +
         name_list("Joystick axis functions:", kJsAxisFunctions) +
         name_list("Joystick button functions:", kJsButtonFunctions) + R"(
A script holds one step a line, each at its time from the tool's start:
  at 0.5 s set rc pan 1.0
  at 1500 ms clear rc        # '#' starts a comment; blank lines are skipped
Times go from 0 to 86400 s and never back (equal times run in line order).
The whole script is checked before anything is written; qbxinput ends after
the last step.

Exit codes: 0 done; 1 the record could not be mapped, or a joystick function
step found no axis or button mapped to it (a script goes on with its other
steps); 2 a bad command line, step or script line (nothing written).
)";
}

}  // namespace qbx::qbxinput
