// Command line of framepump.
#pragma once

#include <optional>
#include <string>

namespace qbx::framepump {

// The camera's video address: the default host, and the address whose route
// is pinned whatever -h names.
inline constexpr const char* kCameraAddress = "192.168.1.3";

struct Options {
  std::string interface = "wifi0";
  std::string host = kCameraAddress;
  int port = 9000;
  int max_datagram = 60000;
  bool to_stdout = false;
  bool verbose = false;
};

// Nothing on a usage error or a request for help.
std::optional<Options> parse_options(int argc, char** argv);
void print_usage();

}  // namespace qbx::framepump
