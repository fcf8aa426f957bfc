// Runs what the command line asks for against the HUD record and reports on
// standard error; each returns qbxinput's exit code.
#pragma once

#include <chrono>
#include <string>

#include "tools/qbxinput/step.h"

namespace qbx::qbxinput {

// Larger files are refused rather than read whole.
inline constexpr std::size_t kMaxScriptBytes = 256 * 1024;

int run_step(const Step& step);

// Parses the whole file first, then sleeps until each step's time, counted
// from `start`, so that late steps do not push back the ones after them.
int run_script_file(const std::string& path, std::chrono::steady_clock::time_point start);

}  // namespace qbx::qbxinput
