#include "common/pause.h"

#include <time.h>

namespace qbx {
namespace {

constexpr long kSpinLimitUs = 200;

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

}  // namespace

void pause_us(long microseconds) {
  if (microseconds <= 0) return;
  if (microseconds > kSpinLimitUs) {
    timespec duration{microseconds / 1'000'000, (microseconds % 1'000'000) * 1000};
    while (nanosleep(&duration, &duration) != 0) {
    }
    return;
  }
  const long long until = monotonic_ns() + static_cast<long long>(microseconds) * 1000;
  while (monotonic_ns() < until) {
  }
}

}  // namespace qbx
