#include "tools/common/option_values.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>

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

std::optional<double> parse_positive_number(std::string_view text, double max) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0.0 || value > max) return std::nullopt;
  return value;
}

std::string number_problem(std::string_view option, std::string_view value, std::int64_t min,
                           std::int64_t max) {
  return std::string(option) + ": expected a number from " + std::to_string(min) + " to " +
         std::to_string(max) + ", got " + quoted(value);
}

OptionProblem set_count(std::string_view option, std::string_view value, std::optional<std::int64_t>& count) {
  const std::optional<std::int64_t> number = parse_integer(value, 1, INT64_MAX);
  if (!number) return std::string(option) + ": expected a whole number above 0, got " + quoted(value);
  count = number;
  return std::nullopt;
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
  return set_number(option, value, min, UINT16_MAX, port);
}

OptionProblem set_ipv4_endpoint(std::string_view option, std::string_view value, std::int64_t min_port,
                                std::string& address, std::uint16_t& port) {
  const std::size_t colon = value.rfind(':');
  std::string parsed_address;
  std::uint16_t parsed_port = 0;
  if (colon == std::string_view::npos || set_ipv4_address(option, value.substr(0, colon), parsed_address) ||
      set_port(option, value.substr(colon + 1), min_port, parsed_port)) {
    return std::string(option) + ": expected ADDR:PORT, a dotted IPv4 address and a port from " +
           std::to_string(min_port) + " to " + std::to_string(UINT16_MAX) + ", got " + quoted(value);
  }
  address = parsed_address;
  port = parsed_port;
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
