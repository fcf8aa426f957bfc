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

// These set the field only when the value is good; `option` is the option's
// name as the problem text starts with it, e.g. "--bind".
OptionProblem set_ipv4_address(std::string_view option, std::string_view value, std::string& address);
OptionProblem set_port(std::string_view option, std::string_view value, std::int64_t min,
                       std::uint16_t& port);
// "ADDR:PORT", a dotted IPv4 address and a port from `min_port` up.
OptionProblem set_ipv4_endpoint(std::string_view option, std::string_view value, std::int64_t min_port,
                                std::string& address, std::uint16_t& port);
OptionProblem set_milliseconds(std::string_view option, std::string_view value, std::int64_t min,
                               std::int64_t max, std::optional<std::int64_t>& milliseconds);

}  // namespace qbx::tools
