// The camera's control port: listens for the box and serves one connection at
// a time, accepting the next when it closes, until a stop is requested. The
// camera's state lives as long as the server, across connections.
#pragma once

#include "tools/camsim/card_folder.h"
#include "tools/camsim/options.h"

namespace qbx::camsim {

// Returns the exit code. With a card folder, the card's files follow the
// camera's card there.
int run_camera_server(const Options& options, const CardFolder* card_folder);

}  // namespace qbx::camsim
