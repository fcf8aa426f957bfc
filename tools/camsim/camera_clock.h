// The camera's own clock. It keeps local time without a time zone, as seconds
// counted from 1970-01-01 00:00:00, runs on from whatever the box last set it
// to, and starts at its factory date.
#pragma once

#include <cstdint>
#include <optional>

namespace qbx::camsim {

struct CivilTime {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Seconds from 1970-01-01 00:00:00 to `time`; nothing for a date or time that
// does not exist or lies outside 1970-2105 (the range of the 32-bit report).
std::optional<std::int64_t> seconds_since_1970(const CivilTime& time);

class CameraClock {
 public:
  static constexpr CivilTime kFactoryTime{2016, 1, 1, 0, 0, 0};

  explicit CameraClock(std::int64_t now_ms);

  // False, and the clock unchanged, for a time that does not exist.
  bool set(const CivilTime& time, std::int64_t now_ms);
  std::int64_t seconds_since_1970_at(std::int64_t now_ms) const;

 private:
  std::int64_t set_to_seconds_ = 0;
  std::int64_t set_at_ms_;
};

}  // namespace qbx::camsim
