/*
 * Keeps at most one running shot and turns shutter presses and the passing of time into writes to
 * the MediaCard. shutter either stops the running shot, writes the immediate photos of the shot
 * type, or starts a self-timer, interval or timelapse shot. advance, called with the current time,
 * takes what has fallen due, and stop ends the shot; a timelapse then writes one video whose
 * length follows from the frames it covered. Photo writing stops at the first write the card
 * refuses.
 */
#include "tools/camsim/capture.h"

#include <algorithm>

namespace qbx::camsim {

void Capture::shutter(const ShotSettings& shot, std::uint8_t photo_format, std::int64_t now_ms,
                      MediaCard& card) {
  // A press while a shot runs stops it, whatever the shot settings now are.
  if (running_) {
    stop(now_ms, card);
    return;
  }
  switch (shot.type) {
    case ShotType::Single:
    case ShotType::Hdr:
    case ShotType::Panorama: take_photos(1, photo_format, card); break;
    case ShotType::Burst:
    // For example, a burst with photos 5 writes up to five files.
    case ShotType::Bracketing: take_photos(shot.photos, photo_format, card); break;
    case ShotType::SelfTimer:
    case ShotType::Interval:
    case ShotType::Timelapse: start(shot, photo_format, now_ms, card); break;
  }
}

void Capture::start(const ShotSettings& shot, std::uint8_t photo_format, std::int64_t now_ms,
                    MediaCard& card) {
  // A period of 0 would never move on; the settings never hold one.
  const std::int64_t period = std::max<std::int64_t>(
      1, shot.type == ShotType::Timelapse ? shot.timelapse_interval_x10 * 100LL : shot.seconds * 1000LL);
  // An ends_ms of 0 means no end; duration 300 started at 1000 ms ends at 301000 ms.
  const std::int64_t ends = shot.type == ShotType::Timelapse && shot.timelapse_duration > 0
                                ? now_ms + shot.timelapse_duration * 1000LL
                                : 0;
  // The first event falls one period on: a self-timer of 10 s started at 0 fires at 10000, and a
  // timelapse interval_x10 of 50 gives a 5000 ms period.
  running_ = Running{shot.type, now_ms, now_ms + period, period, ends};
  // Interval shooting takes its first photo at once and the rest each period.
  if (shot.type == ShotType::Interval) take_photos(1, photo_format, card);
}

void Capture::advance(std::int64_t now_ms, std::uint8_t photo_format, MediaCard& card) {
  if (!running_) return;
  switch (running_->type) {
    case ShotType::SelfTimer:
      if (now_ms < running_->next_ms) return;
      running_.reset();
      take_photos(1, photo_format, card);
      return;
    case ShotType::Interval:
      // The loop catches up on periods that a late advance missed: with next 5000 and period 5000,
      // advancing to 12500 takes photos for 5000 and 10000 and leaves next at 15000.
      while (running_ && now_ms >= running_->next_ms) {
        running_->next_ms += running_->period_ms;
        if (!card.write_photo(photo_format)) running_.reset();  // the card is full
      }
      return;
    case ShotType::Timelapse:
      // ends_ms is passed instead of now, so a late advance counts no frames past the set
      // duration.
      if (running_->ends_ms != 0 && now_ms >= running_->ends_ms) finish_timelapse(running_->ends_ms, card);
      return;
    default: return;
  }
}

void Capture::stop(std::int64_t now_ms, MediaCard& card) {
  // A timelapse stopped early still writes the frames it has taken; other shots are simply
  // dropped.
  if (running_ && running_->type == ShotType::Timelapse) finish_timelapse(now_ms, card);
  running_.reset();
}

void Capture::take_photos(int count, std::uint8_t photo_format, MediaCard& card) {
  for (int i = 0; i < count && card.write_photo(photo_format); ++i) {
  }
}

// One video frame per interval, played at kTimelapseFps.
void Capture::finish_timelapse(std::int64_t end_ms, MediaCard& card) {
  // For example, 0 to 300000 ms with a 5000 ms period gives 60 frames and a 60 * 1000 / 30 = 2000
  // ms video; a stop before the first period gives 0 frames.
  const std::int64_t frames = (end_ms - running_->started_ms) / running_->period_ms;
  running_.reset();
  card.write_video(frames * 1000 / kTimelapseFps);
}

}  // namespace qbx::camsim
