#include "framepump/options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qbx::framepump {
namespace {

constexpr long kLargestPort = 65535;

// A base-10 number from `min` to `max`.
std::optional<int> parse_number(const char* text, long min, long max) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || value < min || value > max) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::optional<Options> parse_options(int argc, char** argv) {
  static const option kLongOptions[] = {
      {"iface", required_argument, nullptr, 'i'}, {"host", required_argument, nullptr, 'h'},
      {"port", required_argument, nullptr, 'p'},  {"mtu", required_argument, nullptr, 'm'},
      {"stdout", no_argument, nullptr, 'o'},      {"verbose", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, '?'},        {nullptr, 0, nullptr, 0}};
  Options options;
  optind = 0;  // 0, not 1: glibc then forgets the state of an earlier parse too
  int c = 0;
  while ((c = getopt_long(argc, argv, "i:h:p:m:ov?", kLongOptions, nullptr)) != -1) {
    switch (c) {
      case 'i': options.interface = optarg; break;
      case 'h': options.host = optarg; break;
      case 'p': {
        // A larger number would silently reach another port.
        const auto port = parse_number(optarg, 1, kLargestPort);
        if (!port) return std::nullopt;
        options.port = *port;
        break;
      }
      case 'm': {
        // Below 1 the cutting into datagrams would make no progress.
        const auto size = parse_number(optarg, 1, 0x7FFFFFFF);
        if (!size) return std::nullopt;
        options.max_datagram = *size;
        break;
      }
      case 'o': options.to_stdout = true; break;
      case 'v': options.verbose = true; break;
      default: return std::nullopt;
    }
  }
  return options;
}

void print_usage() {
  std::fputs(
      "DJI Osmo framepump\n"
      "Usage:\n"
      "-i | --iface=<interface> default wifi0\n"
      "-h | --host=<osmo_host> default 192.168.1.3\n"
      "-p | --port=<osmo_port> default 9000\n"
      "-m | --mtu <value> default 65000\n"
      "-o | --stdout send to stdout\n"
      "-v | --verbose\n"
      "-? | --help - show this help\n",
      stdout);
}

}  // namespace qbx::framepump
