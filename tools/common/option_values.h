// Option values that more than one tool takes, parsed and refused in one way
// so that the tools' usage errors read alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qbx::tools {

// What is wrong with an option's value; nothing when the value was taken.
using OptionProblem = std::optional<std::string>;

// The value as usage errors show it, so that an empty one is still visible.
std::string quoted(std::string_view value);

// A whole decimal number from min to max; nothing for anything else.
std::optional<std::int64_t> parse_integer(std::string_view text, std::int64_t min, std::int64_t max);

// A decimal number above 0 and at most max (1.5, 2e3); nothing for anything
// else, "nan" and "inf" too.
std::optional<double> parse_positive_number(std::string_view text, double max);

// What the set_ functions say about a value that is no whole number from min
// to max: "--id: expected a number from 1 to 99, got 'x'".
std::string number_problem(std::string_view option, std::string_view value, std::int64_t min,
                           std::int64_t max);

// These set the field only when the value is good; `option` is the option's
// name as the problem text starts with it, e.g. "--bind".
template <typename Number>
OptionProblem set_number(std::string_view option, std::string_view value, std::int64_t min, std::int64_t max,
                         Number& field) {
  const std::optional<std::int64_t> number = parse_integer(value, min, max);
  if (!number) return number_problem(option, value, min, max);
  field = static_cast<Number>(*number);
  return std::nullopt;
}
// A whole number from 1 up, of things to count.
OptionProblem set_count(std::string_view option, std::string_view value, std::optional<std::int64_t>& count);
OptionProblem set_ipv4_address(std::string_view option, std::string_view value, std::string& address);
OptionProblem set_port(std::string_view option, std::string_view value, std::int64_t min,
                       std::uint16_t& port);
// "ADDR:PORT", a dotted IPv4 address and a port from `min_port` up.
OptionProblem set_ipv4_endpoint(std::string_view option, std::string_view value, std::int64_t min_port,
                                std::string& address, std::uint16_t& port);
OptionProblem set_milliseconds(std::string_view option, std::string_view value, std::int64_t min,
                               std::int64_t max, std::optional<std::int64_t>& milliseconds);

}  // namespace qbx::tools
