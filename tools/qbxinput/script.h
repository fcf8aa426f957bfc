// A script of timed steps, one a line: "at 0.5 s set rc pan 1.0". Times count
// from the tool's start and never go back; '#' starts a comment, and blank
// lines are skipped. The whole script is parsed before any step runs.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tools/qbxinput/step.h"

namespace qbx::qbxinput {

inline constexpr std::chrono::milliseconds kLatestStep = std::chrono::hours(24);

struct TimedStep {
  std::chrono::milliseconds at;
  int line;  // from 1
  Step step;
  bool operator==(const TimedStep&) const = default;
};

struct ScriptProblem {
  int line;
  std::string message;
  bool operator==(const ScriptProblem&) const = default;
};

using Script = std::vector<TimedStep>;
using ParsedScript = std::variant<Script, ScriptProblem>;

ParsedScript parse_script(std::string_view text);

}  // namespace qbx::qbxinput
