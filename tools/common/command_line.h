// What a tool's command line comes to: the options to run with, a request for
// the help text, or what is wrong with it.
#pragma once

#include <string>
#include <variant>

namespace qbx::tools {

struct HelpRequest {};

struct UsageError {
  std::string message;
};

template <typename Options>
using CommandLine = std::variant<Options, HelpRequest, UsageError>;

}  // namespace qbx::tools
