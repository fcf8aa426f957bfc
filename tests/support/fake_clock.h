// A clock that moves only when a test moves it.
#pragma once

#include <cstdint>

#include "common/clock.h"

namespace qbx::test {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int32_t start = 1000) : now_(start) {}
  std::int32_t now_ms() const override { return now_; }
  void set(std::int32_t now) { now_ = now; }
  void advance(std::int32_t ms) { now_ = elapsed_ms(now_, -ms); }

 private:
  std::int32_t now_;
};

}  // namespace qbx::test
