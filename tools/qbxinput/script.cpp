#include "tools/qbxinput/script.h"

#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "tools/common/option_values.h"
#include "tools/qbxinput/step_parser.h"

namespace qbx::qbxinput {
namespace {

using std::chrono::milliseconds;
using tools::quoted;

struct ScriptLine {
  milliseconds at;
  Step step;
};
using ParsedLine = std::variant<ScriptLine, std::string>;

std::string_view without_comment(std::string_view line) {
  return line.substr(0, line.find('#'));
}

// "0.5 s" or "500 ms", from 0 to kLatestStep.
std::optional<milliseconds> step_time(std::string_view number, std::string_view unit) {
  std::optional<double> value = finite_number(number);
  if (!value) return std::nullopt;
  if (unit == "s") {
    *value *= 1000;
  } else if (unit != "ms") {
    return std::nullopt;
  }
  if (*value < 0 || *value > static_cast<double>(kLatestStep.count())) return std::nullopt;
  return milliseconds(std::llround(*value));
}

ParsedLine parse_line(std::span<const std::string_view> words) {
  if (words[0] != "at") return "expected a line 'at TIME s STEP...', got " + quoted(words[0]);
  if (words.size() < 4) return "expected 'at TIME s STEP...', got " + std::to_string(words.size()) + " words";
  const auto at = step_time(words[1], words[2]);
  if (!at) {
    return "expected a time from 0 to " + std::to_string(kLatestStep.count() / 1000) +
           " followed by s or ms, got " + quoted(std::string(words[1]) + " " + std::string(words[2]));
  }
  ParsedStep step = parse_step(words.subspan(3));
  if (const auto* problem = std::get_if<StepProblem>(&step)) return problem->message;
  return ScriptLine{*at, std::get<Step>(std::move(step))};
}

}  // namespace

ParsedScript parse_script(std::string_view text) {
  Script script;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t line_end = text.find('\n');
    const std::vector<std::string_view> words = split_words(without_comment(text.substr(0, line_end)));
    text.remove_prefix(line_end == std::string_view::npos ? text.size() : line_end + 1);
    if (words.empty()) continue;
    ParsedLine line = parse_line(words);
    if (auto* message = std::get_if<std::string>(&line))
      return ScriptProblem{line_number, std::move(*message)};
    auto& [at, step] = std::get<ScriptLine>(line);
    if (!script.empty() && at < script.back().at) {
      return ScriptProblem{line_number, "this step's time comes before line " +
                                            std::to_string(script.back().line) +
                                            "'s (steps go in time order)"};
    }
    script.push_back(TimedStep{at, line_number, std::move(step)});
  }
  return script;
}

}  // namespace qbx::qbxinput
