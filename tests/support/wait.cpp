#include "tests/support/wait.h"

#include <thread>

namespace qbx::test {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Taken before the check, so that the last check comes after the deadline.
    const bool late = std::chrono::steady_clock::now() >= deadline;
    if (done()) return true;
    if (late) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace qbx::test
