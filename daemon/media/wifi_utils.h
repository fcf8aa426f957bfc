// What the box reads about its Wi-Fi links from outside tools.
#pragma once

#include <chrono>
#include <cstdint>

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
// JSON line it prints into `status`; members that are absent leave their
// field as it was. A tool that has not finished within `time_limit` is killed
// and leaves `status` as it was. Returns the tool's exit status (0 when it
// cannot start, -1 when it was killed).
int query_link_status(const char* interface, LinkStatus& status,
                      std::chrono::milliseconds time_limit = kLinkProbeTimeLimit);

}  // namespace qbx
