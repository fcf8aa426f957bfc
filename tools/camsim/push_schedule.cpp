#include "tools/camsim/push_schedule.h"

#include <algorithm>

namespace qbx::camsim {
namespace {

struct Timing {
  std::int64_t period_ms;
  std::int64_t first_after_ms;
};

// In the order of PushKind.
constexpr std::array<Timing, kPushKinds> kTimings = {{
    {50, 0},     // gimbal attitude
    {200, 10},   // camera status
    {500, 20},   // lens
    {1000, 30},  // settings
    {1000, 40},  // power state
    {1000, 60},  // counter
    {1000, 70},  // auxiliary
    {2000, 80},  // restart trigger
    {500, 90},   // histogram
    {100, 50},   // playback
}};

}  // namespace

PushSchedule::PushSchedule(std::int64_t start_ms) {
  for (std::size_t i = 0; i < kPushKinds; ++i) due_ms_[i] = start_ms + kTimings[i].first_after_ms;
}

std::vector<PushKind> PushSchedule::take_due(std::int64_t now_ms, bool histogram_on) {
  std::vector<PushKind> due;
  for (std::size_t i = 0; i < kPushKinds; ++i) {
    if (due_ms_[i] > now_ms) continue;
    const auto kind = static_cast<PushKind>(i);
    if (kind != PushKind::Histogram || histogram_on) due.push_back(kind);
    const std::int64_t period = kTimings[i].period_ms;
    due_ms_[i] += period;
    if (due_ms_[i] <= now_ms) due_ms_[i] = now_ms + period;
  }
  return due;
}

std::int64_t PushSchedule::next_due_ms() const {
  return *std::min_element(due_ms_.begin(), due_ms_.end());
}

std::int64_t PushSchedule::period_ms(PushKind kind) {
  return kTimings[static_cast<std::size_t>(kind)].period_ms;
}

}  // namespace qbx::camsim
