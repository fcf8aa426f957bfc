#include "common/clock.h"

#include <time.h>

namespace qbx {

std::int32_t now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const std::int64_t ms = static_cast<std::int64_t>(ts.tv_sec) * 1000 + (ts.tv_nsec + 500000) / 1000000;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

}  // namespace qbx
