#include "tools/common/option_values.h"

#include <arpa/inet.h>

#include <charconv>

namespace qbx::tools {

std::string quoted(std::string_view value) {
  return "'" + std::string(value) + "'";
}

std::optional<std::int64_t> parse_integer(std::string_view text, std::int64_t min, std::int64_t max) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

OptionProblem set_ipv4_address(std::string_view option, std::string_view value, std::string& address) {
  in_addr parsed{};
  const std::string text(value);
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
    return std::string(option) + ": expected a dotted IPv4 address, got " + quoted(value);
  address = text;
  return std::nullopt;
}

OptionProblem set_port(std::string_view option, std::string_view value, std::int64_t min,
                       std::uint16_t& port) {
  const auto number = parse_integer(value, min, UINT16_MAX);
  if (!number) {
    return std::string(option) + ": expected a number from " + std::to_string(min) + " to " +
           std::to_string(UINT16_MAX) + ", got " + quoted(value);
  }
  port = static_cast<std::uint16_t>(*number);
  return std::nullopt;
}

OptionProblem set_milliseconds(std::string_view option, std::string_view value, std::int64_t min,
                               std::int64_t max, std::optional<std::int64_t>& milliseconds) {
  const auto number = parse_integer(value, min, max);
  if (!number) {
    return std::string(option) + ": expected milliseconds from " + std::to_string(min) + " to " +
           std::to_string(max) + ", got " + quoted(value);
  }
  milliseconds = *number;
  return std::nullopt;
}

}  // namespace qbx::tools
