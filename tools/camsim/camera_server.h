// The camera's control port: listens for the box and serves one connection at
// a time, accepting the next when it closes, until a stop is requested. The
// camera's state lives as long as the server, across connections.
#pragma once

#include "tools/camsim/options.h"

namespace qbx::camsim {

// Returns the exit code.
int run_camera_server(const Options& options);

}  // namespace qbx::camsim
