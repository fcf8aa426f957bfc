#include "tools/camsim/camera_clock.h"

namespace qbx::camsim {
namespace {

constexpr int kFirstYear = 1970;
constexpr int kLastYear = 2105;

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

bool exists(const CivilTime& t) {
  return t.year >= kFirstYear && t.year <= kLastYear && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= days_in_month(t.year, t.month) && t.hour >= 0 && t.hour < 24 && t.minute >= 0 &&
         t.minute < 60 && t.second >= 0 && t.second < 60;
}

std::int64_t days_since_1970(const CivilTime& t) {
  std::int64_t days = 0;
  for (int year = kFirstYear; year < t.year; ++year) days += is_leap_year(year) ? 366 : 365;
  for (int month = 1; month < t.month; ++month) days += days_in_month(t.year, month);
  return days + t.day - 1;
}

}  // namespace

std::optional<std::int64_t> seconds_since_1970(const CivilTime& time) {
  if (!exists(time)) return std::nullopt;
  return days_since_1970(time) * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

CameraClock::CameraClock(std::int64_t now_ms)
    : set_to_seconds_(*seconds_since_1970(kFactoryTime)), set_at_ms_(now_ms) {}

bool CameraClock::set(const CivilTime& time, std::int64_t now_ms) {
  const std::optional<std::int64_t> seconds = seconds_since_1970(time);
  if (!seconds) return false;
  set_to_seconds_ = *seconds;
  set_at_ms_ = now_ms;
  return true;
}

std::int64_t CameraClock::seconds_since_1970_at(std::int64_t now_ms) const {
  return set_to_seconds_ + (now_ms - set_at_ms_) / 1000;
}

}  // namespace qbx::camsim
