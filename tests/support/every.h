// Runs a body at a steady period on a thread of its own, for the tests that
// keep something going while they watch something else.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace qbx::test {

// Runs `body` every `period` until the object goes.
class Every {
 public:
  template <class Body>
  Every(std::chrono::milliseconds period, Body body)
      : thread_([this, period, body]() mutable {
          for (auto next = std::chrono::steady_clock::now(); !stop_.load(); next += period) {
            body();
            std::this_thread::sleep_until(next + period);
          }
        }) {}
  Every(const Every&) = delete;
  Every& operator=(const Every&) = delete;
  ~Every() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace qbx::test
