#include "common/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <limits>

namespace qbx {
namespace {

TEST(ElapsedMs, StaysRightAcrossTheWrap) {
  struct Case {
    std::int32_t since;
    std::int32_t now;
    std::int32_t elapsed;
  };
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  const Case cases[] = {
      {1000, 6001, 5001},            // plain
      {kMax - 99, kMin + 100, 200},  // signed overflow of the stamp
      {-50, 50, 100},                // through zero
      {6001, 1000, -5001},           // a clock that went back
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elapsed_ms(c.now, c.since), c.elapsed) << "since " << c.since << " now " << c.now;
  }
}

TEST(NowMs, IsTheWallClockInMillisecondsCutTo32Bits) {
  timespec before{};
  clock_gettime(CLOCK_REALTIME, &before);
  const std::int32_t ms = now_ms();
  const auto expected = static_cast<std::int32_t>(
      static_cast<std::uint32_t>(static_cast<std::int64_t>(before.tv_sec) * 1000 + before.tv_nsec / 1000000));
  EXPECT_GE(elapsed_ms(ms, expected), 0);
  EXPECT_LE(elapsed_ms(ms, expected), 50);
}

}  // namespace
}  // namespace qbx
