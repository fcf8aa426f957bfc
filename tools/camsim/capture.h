// The camera's shot types and the shots that run on after the shutter is
// pressed: the self-timer, interval shooting and the timelapse. Every photo
// and timelapse video goes onto the card.
#pragma once

#include <cstdint>
#include <optional>

#include "tools/camsim/media_card.h"

namespace qbx::camsim {

enum class ShotType : std::uint8_t {
  Single,
  Hdr,
  SelfTimer,
  Burst,
  Bracketing,
  Interval,
  Panorama,
  Timelapse
};

struct ShotSettings {
  ShotType type = ShotType::Single;
  std::uint8_t photos = 1;    // burst and exposure bracketing: 3, 5 or 7
  std::uint8_t seconds = 10;  // self-timer delay or interval
  std::uint8_t panorama = 5;  // 1 360°, 3 180° selfie, 4 manual, 5 180°, 7 grid
  std::uint16_t timelapse_interval_x10 = 50;
  std::uint16_t timelapse_duration = 300;  // seconds; 0 runs until stopped
};

class Capture {
 public:
  static constexpr int kTimelapseFps = 30;

  // The shutter button: stops the shot that runs, or takes the photos of the
  // shot type, or starts a shot that runs on.
  void shutter(const ShotSettings& shot, std::uint8_t photo_format, std::int64_t now_ms, MediaCard& card);
  // Takes what is due up to `now_ms`.
  void advance(std::int64_t now_ms, std::uint8_t photo_format, MediaCard& card);
  // Ends the shot that runs; a timelapse writes what it has taken.
  void stop(std::int64_t now_ms, MediaCard& card);
  bool running() const { return running_.has_value(); }

 private:
  struct Running {
    ShotType type;
    std::int64_t started_ms;
    std::int64_t next_ms;  // self-timer and interval: the next photo
    std::int64_t period_ms;
    std::int64_t ends_ms;  // timelapse: 0 runs until stopped
  };

  void start(const ShotSettings& shot, std::uint8_t photo_format, std::int64_t now_ms, MediaCard& card);
  void take_photos(int count, std::uint8_t photo_format, MediaCard& card);
  void finish_timelapse(std::int64_t end_ms, MediaCard& card);

  std::optional<Running> running_;
};

}  // namespace qbx::camsim
