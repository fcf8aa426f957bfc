#include "tools/common/command_line.h"

#include <getopt.h>

#include <cstdio>

#include "tools/common/option_values.h"

namespace qbx::tools {
namespace {

std::string unknown_option_problem(int argc, char* const argv[]) {
  // getopt has moved optind past the option it could not take.
  const int at = optind - 1;
  return "unknown option " + quoted(at > 0 && at < argc ? argv[at] : "?");
}

}  // namespace

std::optional<CommandLineEnd> read_options(int argc, char* const argv[], const char* short_options,
                                           const option* long_options, const OptionTaker& take) {
  // A leading ':' makes getopt tell a missing value (':') from an unknown
  // option ('?') and print nothing itself.
  const std::string options = std::string(":") + short_options;
  optind = 0;  // 0, not 1: glibc's getopt then starts afresh on every call
  opterr = 0;
  for (int id = 0; (id = getopt_long(argc, argv, options.c_str(), long_options, nullptr)) != -1;) {
    if (id == 'h') return HelpRequest{};
    if (id == ':') return UsageError{"option " + quoted(argv[optind - 1]) + " needs a value"};
    if (id == '?') return UsageError{unknown_option_problem(argc, argv)};
    if (std::optional<std::string> problem = take(id, optarg)) return UsageError{*problem};
  }
  if (optind < argc) return UsageError{"unexpected argument " + quoted(argv[optind])};
  return std::nullopt;
}

int answer_without_running(std::string_view tool, const CommandLineEnd& end, std::string_view usage) {
  if (std::holds_alternative<HelpRequest>(end)) {
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return kExitHelp;
  }
  const std::string line = std::string(tool) + ": " + std::get<UsageError>(end).message + "\n";
  std::fputs(line.c_str(), stderr);
  std::fwrite(usage.data(), 1, usage.size(), stderr);
  return kExitUsage;
}

}  // namespace qbx::tools
