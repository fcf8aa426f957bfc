// The words of one step, e.g. "set rc pan 0.5", turned into a Step. Numbers
// are held to their field's range; channel, axis and button numbers outside
// the record are refused instead, as writing another one would surprise.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/qbxinput/step.h"

namespace qbx::qbxinput {

struct StepProblem {
  std::string message;
  bool operator==(const StepProblem&) const = default;
};

using ParsedStep = std::variant<Step, StepProblem>;

ParsedStep parse_step(std::span<const std::string_view> words);

// Words are separated by spaces, tabs and line ends.
std::vector<std::string_view> split_words(std::string_view text);

// A whole word as a finite decimal number, e.g. "-0.5" or "1e3".
std::optional<double> finite_number(std::string_view word);

}  // namespace qbx::qbxinput
