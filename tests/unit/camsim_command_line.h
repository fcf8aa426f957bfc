// camsim's command line, for the tests of its options.
#pragma once

#include <string>
#include <vector>

#include "tools/camsim/options.h"

namespace qbx::test {

// What camsim makes of `words` after its program name.
inline camsim::CommandLine camsim_command_line(std::vector<std::string> words) {
  char program[] = "camsim";
  std::vector<char*> argv = {program};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return camsim::parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
}

}  // namespace qbx::test
