#include "box/qbxoutputs/pipeline_values.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

namespace qbx::outputs {
namespace {

bool is_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool fits_host(char c) {
  return is_letter_or_digit(c) || c == '.' || c == '-';
}

bool fits_path(char c) {
  return is_letter_or_digit(c) || std::string_view("._~-:/?&=%+@,").find(c) != std::string_view::npos;
}

// How a character stands in a reason: itself when printable, else its code.
std::string shown(char c) {
  char text[16];
  const auto code = static_cast<unsigned char>(c);
  if (code > 0x20 && code < 0x7f) {
    std::snprintf(text, sizeof text, "'%c'", c);
  } else {
    std::snprintf(text, sizeof text, "0x%02x", code);
  }
  return text;
}

std::string bad_character(std::string_view text, std::size_t at) {
  return "a " + shown(text[at]) + " at " + std::to_string(at + 1);
}

// A decimal 1-65535 and nothing else.
std::optional<std::uint16_t> port_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), is_digit)) {
    return std::nullopt;
  }
  int port = 0;
  for (const char c : digits) port = port * 10 + (c - '0');
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::optional<std::string_view> scheme_rest(std::string_view url) {
  for (const std::string_view scheme : {"rtmp://", "rtmps://"}) {
    if (url.substr(0, scheme.size()) == scheme) return url.substr(scheme.size());
  }
  return std::nullopt;
}

std::optional<std::string> host_problem(std::string_view url, std::size_t start, std::size_t end) {
  const std::string_view authority = url.substr(start, end - start);
  const std::size_t colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty()) return "no server";
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (!fits_host(host[i])) return bad_character(url, start + i) + " in the server name";
  }
  if (colon != std::string_view::npos && !port_number(authority.substr(colon + 1))) {
    return "a server port that is not 1-65535";
  }
  return std::nullopt;
}

std::optional<UdpClient> udp_client(std::string_view entry) {
  const std::size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string address(entry.substr(0, colon));
  const bool dotted_digits =
      std::all_of(address.begin(), address.end(), [](char c) { return is_digit(c) || c == '.'; });
  in_addr parsed{};
  const std::optional<std::uint16_t> port = port_number(entry.substr(colon + 1));
  if (!dotted_digits || inet_pton(AF_INET, address.c_str(), &parsed) != 1 || !port) return std::nullopt;
  return UdpClient{address, *port};
}

}  // namespace

Checked<std::string> check_rtmp_url(std::string_view url) {
  using Result = Checked<std::string>;
  if (url.empty()) return Result::refuse("it is empty");
  if (url.size() > kMaxRtmpUrl) return Result::refuse("it is longer than 255 characters");
  const std::optional<std::string_view> rest = scheme_rest(url);
  if (!rest) return Result::refuse("it starts with neither rtmp:// nor rtmps://");
  const std::size_t host_start = url.size() - rest->size();
  const std::size_t path_start = url.find('/', host_start);
  if (path_start == std::string_view::npos || path_start + 1 == url.size()) {
    return Result::refuse("it names no application after the server");
  }
  if (const std::optional<std::string> problem = host_problem(url, host_start, path_start)) {
    return Result::refuse("it has " + *problem);
  }
  for (std::size_t i = path_start; i < url.size(); ++i) {
    if (!fits_path(url[i])) return Result::refuse("it has " + bad_character(url, i));
  }
  return Result::accept(std::string(url));
}

Checked<std::vector<UdpClient>> check_mpegts_clients(std::string_view clients) {
  using Result = Checked<std::vector<UdpClient>>;
  if (clients.empty()) return Result::refuse("it names no client");
  std::vector<UdpClient> parsed;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = clients.find(',', start);
    const std::string_view entry = clients.substr(start, comma - start);
    if (parsed.size() == kMaxUdpClients) return Result::refuse("it names more than 16 clients");
    const std::optional<UdpClient> client = udp_client(entry);
    if (!client) {
      return Result::refuse("client " + std::to_string(parsed.size() + 1) +
                            " is not an IPv4 address and a port 1-65535");
    }
    parsed.push_back(*client);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return Result::accept(std::move(parsed));
}

Checked<std::uint16_t> check_tcp_port(std::int32_t port) {
  if (port < 1 || port > 65535) return Checked<std::uint16_t>::refuse("it is not 1-65535");
  return Checked<std::uint16_t>::accept(static_cast<std::uint16_t>(port));
}

VideoFormat held_video_format(std::int32_t width, std::int32_t height, std::int32_t bitrate) {
  const auto even = [](std::int32_t value, std::int32_t low, std::int32_t high) {
    return static_cast<int>(std::clamp(value, low, high) / 2 * 2);
  };
  return VideoFormat{even(width, 64, 1920), even(height, 64, 1080),
                     static_cast<int>(std::clamp<std::int32_t>(bitrate, 100'000, 20'000'000))};
}

int held_audio_bitrate(std::int32_t bitrate) {
  if (bitrate <= 0) return 128'000;
  return static_cast<int>(std::clamp<std::int32_t>(bitrate, 32'000, 320'000));
}

}  // namespace qbx::outputs
