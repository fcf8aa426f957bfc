#include "tools/qbxview/traffic_stats.h"

#include <cmath>

namespace qbx::qbxview {
namespace {

std::int64_t per_second(std::int64_t count, std::chrono::milliseconds elapsed) {
  return std::llround(static_cast<double>(count) * 1000.0 / static_cast<double>(elapsed.count()));
}

}  // namespace

std::optional<TrafficRates> TrafficStats::take(const TrafficSummary& summary, SteadyTime now) {
  if (now < next_line_) return std::nullopt;
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_time_);
  const TrafficRates rates{
      .status_messages = per_second(summary.status_messages - last_.status_messages, elapsed),
      .video_frames = per_second(summary.video_frames - last_.video_frames, elapsed),
      .video_bytes = per_second(summary.video_bytes - last_.video_bytes, elapsed),
      .audio_frames = per_second(summary.audio_frames - last_.audio_frames, elapsed),
      .audio_bytes = per_second(summary.audio_bytes - last_.audio_bytes, elapsed),
  };
  last_ = summary;
  last_time_ = now;
  next_line_ = now + kStatsPeriod;
  return rates;
}

}  // namespace qbx::qbxview
