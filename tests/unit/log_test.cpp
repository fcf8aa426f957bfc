#include "common/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_clock.h"

namespace qbx {
namespace {

// Lines offered to a limiter of 3 a second, each at a time (ms from the
// start); what reaches standard error.
std::string limited_lines(const std::vector<int>& offered_at_ms) {
  test::FakeClock clock(0);
  LogLimiter limiter(&clock, 3);
  testing::internal::CaptureStderr();
  int line = 0;
  for (const int at : offered_at_ms) {
    clock.set(at);
    log_line(limiter, "line %d\n", ++line);
  }
  return testing::internal::GetCapturedStderr();
}

TEST(LogLimiter, WritesAFewLinesASecondThenSaysHowManyItLeftOut) {
  struct Case {
    const char* name;
    std::vector<int> offered_at_ms;
    std::string written;
  };
  const Case cases[] = {
      {"within the limit", {0, 10, 20}, "line 1\nline 2\nline 3\n"},
      {"a burst", {0, 1, 2, 3, 4, 5}, "line 1\nline 2\nline 3\n"},
      {"the next second tells the count first",
       {0, 1, 2, 3, 4, 5, 1000},
       "line 1\nline 2\nline 3\n(3 similar lines suppressed)\nline 7\n"},
      {"the window runs from its first line",
       {0, 1, 2, 999, 1000, 1001},
       "line 1\nline 2\nline 3\n(1 similar lines suppressed)\nline 5\nline 6\n"},
      {"a clock that steps back starts a new window",
       {5000, 5001, 5002, 5003, 100},
       "line 1\nline 2\nline 3\n(1 similar lines suppressed)\nline 5\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(limited_lines(c.offered_at_ms), c.written) << c.name;
}

}  // namespace
}  // namespace qbx
