// When each push is due. Every kind has its own period (the gimbal attitude
// 20 times a second, the playback report 10, so that the box sees a new
// playback screen before it reads it back, the camera status 5, the lens 2,
// the settings and the small reports about once a second); their first
// turns are staggered so
// that the reports do not all leave in one burst. The histogram is sent only
// while it is switched on.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tools/camsim/push_builder.h"

namespace qbx::camsim {

class PushSchedule {
 public:
  explicit PushSchedule(std::int64_t start_ms);

  // The kinds due at `now_ms`, each then set one period on. After a stall a
  // kind is sent once, not once for every period missed.
  std::vector<PushKind> take_due(std::int64_t now_ms, bool histogram_on);
  std::int64_t next_due_ms() const;

  static std::int64_t period_ms(PushKind kind);

 private:
  std::array<std::int64_t, kPushKinds> due_ms_{};
};

}  // namespace qbx::camsim
