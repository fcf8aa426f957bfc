#include "packetpump/options.h"

#include <getopt.h>

#include <cstdio>

namespace qbx::packetpump {

std::optional<Options> parse_options(int argc, char** argv) {
  static const option kLongOptions[] = {{"iface", required_argument, nullptr, 'i'},
                                        {"help", no_argument, nullptr, '?'},
                                        {nullptr, 0, nullptr, 0}};
  Options options;
  optind = 1;
  int c = 0;
  while ((c = getopt_long(argc, argv, "i:v?", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'i': options.interface = optarg; break;
      case 'v': break;
      default: return std::nullopt;
    }
  }
  return options;
}

void print_usage() {
  std::fputs(
      "DJI Osmo packetpump\n"
      "Usage:\n"
      "-i | --iface=<interface> default wifi0\n"
      "-? | --help - show this help\n",
      stdout);
}

}  // namespace qbx::packetpump
