#include "tools/qbxinput/step_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "common/control_functions.h"
#include "tools/common/option_values.h"

namespace qbx::qbxinput {
namespace {

using Words = std::span<const std::string_view>;
using tools::quoted;

// The keywords must not be taken for function names.
constexpr std::string_view kKeywords[] = {"state", "channel", "axis", "button"};
constexpr bool names_a_keyword(std::span<const std::string_view> names) {
  for (const std::string_view keyword : kKeywords) {
    if (std::find(names.begin(), names.end(), keyword) != names.end()) return true;
  }
  return false;
}
static_assert(!names_a_keyword(kRcFunctions) && !names_a_keyword(kJsAxisFunctions) &&
              !names_a_keyword(kJsButtonFunctions));

StepProblem problem(std::string message) {
  return StepProblem{std::move(message)};
}

StepProblem expected(std::string_view what, std::string_view got) {
  return problem("expected " + std::string(what) + ", got " + quoted(got));
}

// The words must be as many as in `form`, e.g. "set rc state N".
std::optional<StepProblem> wrong_word_count(Words words, std::string_view form) {
  if (words.size() == split_words(form).size()) return std::nullopt;
  return problem("expected '" + std::string(form) + "', got " + std::to_string(words.size()) + " words");
}

// A whole number held to min..max.
std::optional<std::int64_t> held_whole(std::string_view text, std::int64_t min, std::int64_t max) {
  const auto value = finite_number(text);
  if (!value || std::trunc(*value) != *value) return std::nullopt;
  return static_cast<std::int64_t>(std::clamp(*value, static_cast<double>(min), static_cast<double>(max)));
}

// A stick position held to -1..1.
std::optional<double> held_position(std::string_view text) {
  const auto value = finite_number(text);
  if (!value) return std::nullopt;
  return std::clamp(*value, -1.0, 1.0);
}

// A channel, axis or button number from 0 to count - 1.
std::optional<int> index_below(std::string_view text, int count) {
  const auto value = tools::parse_integer(text, 0, count - 1);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

constexpr std::string_view kPositionWhat = "a stick position from -1 to 1";

std::optional<std::uint8_t> held_state(std::string_view text) {
  const auto state = held_whole(text, 0, UINT8_MAX);
  if (!state) return std::nullopt;
  return static_cast<std::uint8_t>(*state);
}

ParsedStep set_rc(Words words) {
  const std::string_view target = words[2];
  if (target == "state") {
    if (auto wrong = wrong_word_count(words, "set rc state N")) return *wrong;
    const auto state = held_state(words[3]);
    if (!state) return expected("a whole number for the RC state", words[3]);
    return Step{SetRcState{*state}};
  }
  if (target == "channel") {
    if (auto wrong = wrong_word_count(words, "set rc channel N US")) return *wrong;
    const auto channel = index_below(words[3], kRcChannels);
    if (!channel) return expected("an RC channel from 0 to " + std::to_string(kRcChannels - 1), words[3]);
    const auto pulse = held_whole(words[4], kMinPulseUs, kMaxPulseUs);
    if (!pulse) return expected("a whole number of microseconds", words[4]);
    return Step{SetRcChannel{*channel, static_cast<std::int16_t>(*pulse)}};
  }
  const std::int8_t function = control_function_code(kRcFunctions, target);
  if (function < 0) return problem("unknown RC function " + quoted(target));
  if (auto wrong = wrong_word_count(words, "set rc FUNCTION V")) return *wrong;
  const auto position = held_position(words[3]);
  if (!position) return expected(kPositionWhat, words[3]);
  return Step{SetRcFunction{function, *position}};
}

ParsedStep set_js(Words words) {
  const std::string_view target = words[2];
  if (target == "state") {
    if (auto wrong = wrong_word_count(words, "set js state N")) return *wrong;
    const auto state = held_state(words[3]);
    if (!state) return expected("a whole number for the joystick state", words[3]);
    return Step{SetJsState{*state}};
  }
  if (target == "axis") {
    if (auto wrong = wrong_word_count(words, "set js axis K VALUE")) return *wrong;
    const auto axis = index_below(words[3], kJsAxes);
    if (!axis) return expected("a joystick axis from 0 to " + std::to_string(kJsAxes - 1), words[3]);
    const auto value = held_whole(words[4], INT16_MIN, INT16_MAX);
    if (!value) return expected("a whole number for the axis", words[4]);
    return Step{SetJsAxis{*axis, static_cast<std::int16_t>(*value)}};
  }
  const std::int8_t function = control_function_code(kJsAxisFunctions, target);
  if (function < 0) return problem("unknown joystick axis function " + quoted(target));
  if (auto wrong = wrong_word_count(words, "set js FUNCTION V")) return *wrong;
  const auto position = held_position(words[3]);
  if (!position) return expected(kPositionWhat, words[3]);
  return Step{SetJsAxisFunction{function, *position}};
}

ParsedStep set_menu(Words words) {
  if (auto wrong = wrong_word_count(words, "set menu 1|0")) return *wrong;
  const auto active = held_whole(words[2], 0, 1);
  if (!active) return expected("1 or 0 for the menu", words[2]);
  return Step{SetMenu{*active == 1}};
}

ParsedStep set(Words words) {
  if (words.size() < 3) return problem("expected 'set rc ...', 'set js ...' or 'set menu 1|0'");
  if (words[1] == "menu") return set_menu(words);
  if (words[1] == "rc") return set_rc(words);
  if (words[1] == "js") return set_js(words);
  return expected("rc, js or menu after 'set'", words[1]);
}

// press js ... and release js ...
ParsedStep press_or_release(Words words, bool pressed) {
  if (words.size() < 3 || words[1] != "js")
    return problem("expected '" + std::string(words[0]) + " js BUTTON_FUNCTION' or '" +
                   std::string(words[0]) + " js button I'");
  if (words[2] == "button") {
    if (words.size() != 4) return problem("expected '" + std::string(words[0]) + " js button I'");
    const auto button = index_below(words[3], kJsButtons);
    if (!button) return expected("a joystick button from 0 to " + std::to_string(kJsButtons - 1), words[3]);
    return Step{SetJsButton{*button, pressed}};
  }
  const std::int8_t function = control_function_code(kJsButtonFunctions, words[2]);
  if (function < 0) return problem("unknown joystick button function " + quoted(words[2]));
  if (words.size() != 3) return problem("expected '" + std::string(words[0]) + " js BUTTON_FUNCTION'");
  return Step{SetJsButtonFunction{function, pressed}};
}

ParsedStep clear(Words words) {
  if (words.size() != 2) return problem("expected 'clear rc' or 'clear js'");
  if (words[1] == "rc") return Step{ClearRc{}};
  if (words[1] == "js") return Step{ClearJs{}};
  return expected("rc or js after 'clear'", words[1]);
}

}  // namespace

ParsedStep parse_step(std::span<const std::string_view> words) {
  if (words.empty()) return problem("expected a step, got nothing");
  const std::string_view verb = words[0];
  if (verb == "set") return set(words);
  if (verb == "press") return press_or_release(words, true);
  if (verb == "release") return press_or_release(words, false);
  if (verb == "clear") return clear(words);
  return expected("set, press, release or clear", verb);
}

std::vector<std::string_view> split_words(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  std::vector<std::string_view> words;
  for (std::size_t start = text.find_first_not_of(kBlanks); start != std::string_view::npos;
       start = text.find_first_not_of(kBlanks, start)) {
    const std::size_t end = std::min(text.find_first_of(kBlanks, start), text.size());
    words.push_back(text.substr(start, end - start));
    start = end;
  }
  return words;
}

std::optional<double> finite_number(std::string_view word) {
  double value = 0;
  const char* end = word.data() + word.size();
  const auto [parsed_to, error] = std::from_chars(word.data(), end, value);
  if (word.empty() || error != std::errc() || parsed_to != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace qbx::qbxinput
