// Threads that run for the life of the process (or, for workers, until their
// job is done) and are never joined.
#pragma once

#include <functional>

namespace qbx {

// Starts `body` on a new detached thread; false when no thread could be made.
bool start_detached_thread(std::function<void()> body);

}  // namespace qbx
