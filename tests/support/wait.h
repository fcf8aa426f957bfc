// Tests wait on events with this, never with fixed sleeps.
#pragma once

#include <chrono>
#include <functional>

namespace qbx::test {

// Polls `done` every few milliseconds; false if it is still false after
// `timeout`.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace qbx::test
