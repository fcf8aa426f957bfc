// packetpump: carries camera packets between the camera's TCP stream and the
// daemon.
#include <cstdio>

#include "packetpump/options.h"

int main(int argc, char** argv) {
  const auto options = qbx::packetpump::parse_options(argc, argv);
  if (!options) {
    qbx::packetpump::print_usage();
    return 1;
  }
  std::fputs("packetpump: the camera data receiver is not built yet\n", stderr);
  return 1;
}
