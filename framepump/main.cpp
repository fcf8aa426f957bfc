// framepump: pulls the camera's H.264 stream and hands it to the daemon and
// the local consumers.
#include <cstdio>

#include "framepump/options.h"

int main(int argc, char** argv) {
  const auto options = qbx::framepump::parse_options(argc, argv);
  if (!options) {
    qbx::framepump::print_usage();
    return 1;
  }
  std::fputs("framepump: the camera video receiver is not built yet\n", stderr);
  return 1;
}
