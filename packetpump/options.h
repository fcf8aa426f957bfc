// Command line of packetpump.
#pragma once

#include <optional>
#include <string>

namespace qbx::packetpump {

struct Options {
  std::string interface = "wifi0";
};

// Nothing on a usage error or a request for help.
std::optional<Options> parse_options(int argc, char** argv);
void print_usage();

}  // namespace qbx::packetpump
