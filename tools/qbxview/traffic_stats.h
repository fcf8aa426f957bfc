// The live rate line of --stats: once a second, the traffic since the last
// line per second, beside the losses counted so far.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "tools/qbxview/output_lines.h"
#include "tools/qbxview/sequence_tracker.h"

namespace qbx::qbxview {

inline constexpr std::chrono::seconds kStatsPeriod{1};

class TrafficStats {
 public:
  explicit TrafficStats(SteadyTime start) : last_time_(start), next_line_(start + kStatsPeriod) {}

  SteadyTime next_line() const { return next_line_; }
  // The rates since the last line once a period has passed by `now`;
  // nothing before. A late call spreads the traffic over the longer time.
  std::optional<TrafficRates> take(const TrafficSummary& summary, SteadyTime now);

 private:
  TrafficSummary last_;
  SteadyTime last_time_;
  SteadyTime next_line_;
};

}  // namespace qbx::qbxview
