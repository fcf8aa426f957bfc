// What a tool's command line comes to: the options to run with, a request for
// the help text, or what is wrong with it; and the reading of the options
// that the tools share.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct option;

namespace qbx::tools {

struct HelpRequest {};

struct UsageError {
  std::string message;
};

template <typename Options>
using CommandLine = std::variant<Options, HelpRequest, UsageError>;

// How reading the options ended when the tool is not to run with them.
using CommandLineEnd = std::variant<HelpRequest, UsageError>;

// One option of the tool's getopt_long table, by its id, with its value
// (nullptr when it has none): what is wrong with it, or nothing once taken.
using OptionTaker = std::function<std::optional<std::string>(int id, const char* value)>;

// Hands each option of argv to `take`, in order. -h (the table maps --help to
// 'h') ends the reading with a HelpRequest; an unknown option, a missing
// value, a value that `take` refuses or a word that is no option end it with
// a UsageError. Nothing when every word was taken.
std::optional<CommandLineEnd> read_options(int argc, char* const argv[], const char* short_options,
                                           const option* long_options, const OptionTaker& take);

template <typename Options>
CommandLine<Options> command_line_of(const CommandLineEnd& end) {
  return std::visit([](const auto& reason) -> CommandLine<Options> { return reason; }, end);
}

// The options of argv in a fresh Options, each taken by
// apply(id, value, options), with an empty value where the option has none.
template <typename Options, typename Apply>
CommandLine<Options> read_command_line(int argc, char* const argv[], const char* short_options,
                                       const option* long_options, Apply apply) {
  Options options;
  const auto take = [&](int id, const char* value) {
    return apply(id, value != nullptr ? std::string_view(value) : std::string_view(), options);
  };
  if (const auto end = read_options(argc, argv, short_options, long_options, take))
    return command_line_of<Options>(*end);
  return options;
}

inline constexpr int kExitHelp = 0;
inline constexpr int kExitUsage = 2;

// The help on standard output and kExitHelp; or "TOOL: problem", then the
// help, on standard error and kExitUsage.
int answer_without_running(std::string_view tool, const CommandLineEnd& end, std::string_view usage);

// What a tool's main returns for a command line it is not to run with (see
// above); nothing when it is to run.
template <typename Options>
std::optional<int> exit_without_running(std::string_view tool, const CommandLine<Options>& line,
                                        std::string_view usage) {
  if (std::holds_alternative<HelpRequest>(line)) return answer_without_running(tool, HelpRequest{}, usage);
  if (const auto* error = std::get_if<UsageError>(&line)) return answer_without_running(tool, *error, usage);
  return std::nullopt;
}

}  // namespace qbx::tools
