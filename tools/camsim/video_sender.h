// Sends the looped clip to one video client at the clip's rate, the way the
// camera does: one picture per write at 30 pictures a second, or with
// --video-chunk fixed-size writes at the clip's average byte rate. It can fall
// silent for good (--video-silent-after) or leave one long gap between two
// writes (--video-stall-after, --video-stall-for) while the connection stays.
#pragma once

#include <udt/udt.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "tools/camsim/video_clip.h"
#include "tools/camsim/video_options.h"

namespace qbx::camsim {

class VideoSender {
 public:
  // Takes over the client's connection and closes it when done.
  VideoSender(UDTSOCKET client, const VideoClip& clip, const VideoOptions& options,
              const std::atomic<bool>& stopping);
  VideoSender(const VideoSender&) = delete;
  VideoSender& operator=(const VideoSender&) = delete;
  ~VideoSender();

  // Until the client goes or a stop is asked for.
  void run();

 private:
  using Clock = std::chrono::steady_clock;

  bool stopping() const;
  // Sleeps until `when` in short steps; false when a stop comes first.
  bool sleep_until(Clock::time_point when) const;
  bool send_all(std::span<const std::uint8_t> bytes) const;
  // The next write; false when the client is gone.
  bool write_next();
  std::span<const std::uint8_t> next_bytes(std::size_t count);
  void stay_silent() const;

  UDTSOCKET client_;
  const VideoClip& clip_;
  const VideoOptions& options_;
  const std::atomic<bool>& stopping_;
  std::size_t picture_ = 0;
  // Chunk mode: the clip as one looped byte stream.
  VideoBytes stream_;
  std::size_t stream_at_ = 0;
  VideoBytes scratch_;
};

}  // namespace qbx::camsim
