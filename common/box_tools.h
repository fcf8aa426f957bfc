// The outside tools that the box's commands and inputs run: quick ones, each
// with a time limit so that one that hangs cannot hold its thread for ever.
#pragma once

#include <chrono>
#include <initializer_list>

#include "common/tool_runner.h"

namespace qbx {

inline constexpr std::chrono::milliseconds kBoxToolTimeLimit{10000};

// Quiet; the tool's result is of no use to the callers.
inline void run_box_tool(std::initializer_list<const char*> argv) {
  run_tool(argv, kBoxToolTimeLimit);
}

}  // namespace qbx
