// What the box reads about its Wi-Fi links from outside tools.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qbx {

// State of the link on one interface, as the link status tool reports it.
struct LinkStatus {
  std::int32_t frequency = 0;
  std::int8_t quality = 0;
  std::int8_t quality_max = 0;
  std::int8_t signal = 0;
  bool has_ssid = false;
  char ssid[40] = {};
};

inline constexpr const char* kLinkProbeTool = "./bin/linkprobe";
// The status loop runs the tool on every pass, 3 s apart, and must not stop
// with it. The tool reads the link's state from the kernel and answers well
// within this even where starting a program takes a while.
inline constexpr std::chrono::milliseconds kLinkProbeTimeLimit{2000};

// Runs the link status tool for `interface` and stores the members of each
// JSON line it prints into `status`; a member a line lacks keeps its field
// as it was. A tool that has not finished within `time_limit` is killed
// and leaves `status` as it was. Returns the tool's exit status (0 when it
// cannot start, -1 when it was killed).
int query_link_status(const char* interface, LinkStatus& status,
                      std::chrono::milliseconds time_limit = kLinkProbeTimeLimit);

// The tool's lines are read in pieces of at most this size - 1 characters.
inline constexpr std::size_t kLinkStatusLineSize = 99;
// One line of the tool's output: a JSON object whose members "ssid",
// "freq", "quality", "quality_max" and "signal" are stored into `status`;
// anything else leaves it as it was.
void read_link_status_line(const char* line, LinkStatus& status);

// The network names of a Wi-Fi scan, joined with ",". Its text never passes
// the size of the buffer it is answered from, and it ends at the last whole
// name that fits: a name that does not closes the list.
class ScanResult {
 public:
  static constexpr std::size_t kSize = 60000;  // with the terminator

  // False when the name was left out.
  bool add_name(std::string_view name);
  std::string_view text() const { return {text_.data(), length_}; }
  const char* c_str() const { return text_.data(); }

 private:
  std::array<char, kSize> text_{};
  std::size_t length_ = 0;
  bool has_names_ = false;
  bool closed_ = false;
};

// A scan takes a few seconds; a driver that never answers must not hold the
// viewer's command worker for ever.
inline constexpr std::chrono::milliseconds kWifiScanTimeLimit{20000};

// Runs iwlist on `interface` and appends the name of every network it lists,
// in its order, duplicates and empty names kept. Once a name does not fit,
// it and every later one are left out. A scan still running at `time_limit`
// is killed and keeps the names it had listed. Returns iwlist's exit status
// (0 when it cannot start, -1 when it was killed).
int wifi_scan(const char* interface, ScanResult& result,
              std::chrono::milliseconds time_limit = kWifiScanTimeLimit);

// iwlist's lines are read in pieces of at most this size - 1 characters.
inline constexpr std::size_t kScanLineSize = 1023;
// The network name on one line of iwlist's output (a line with ESSID:"..."),
// or nothing for a line that names none.
std::optional<std::string_view> scan_network_name(std::string_view line);

}  // namespace qbx
