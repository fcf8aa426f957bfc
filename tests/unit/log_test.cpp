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

// What one call writes, on either stream, for lines around the 1024 bytes
// that a line may take.
TEST(LogLine, ALineTooLongIsCutAndStillEndsItsLine) {
  const std::string mark = "... (cut)\n";
  const std::string fits = std::string(1022, 'a') + "\n";
  const std::string one_over = std::string(1023, 'b') + "\n";
  const std::string far_over = std::string(5000, 'c') + "\n";
  const std::string over_without_break = std::string(2000, 'd');
  struct Case {
    const char* name;
    std::string line;
    std::string written;
  };
  const Case cases[] = {
      {"fits exactly with its line break", fits, fits},
      {"one byte over", one_over, one_over.substr(0, 1024 - mark.size()) + mark},
      {"far over", far_over, far_over.substr(0, 1024 - mark.size()) + mark},
      {"no line break, fits", "no line break", "no line break"},
      {"no line break, over", over_without_break, over_without_break.substr(0, 1024 - mark.size()) + mark},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    log_line("%s", c.line.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.written) << c.name;
    testing::internal::CaptureStdout();
    out_line("%s", c.line.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.written) << c.name << " on standard output";
  }
}

}  // namespace
}  // namespace qbx
