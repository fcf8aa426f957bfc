// VideoInput: what becomes of one of framepump's video chunks. It keeps the
// video link alive and hands the chunk on to the outputs, unless a viewer has
// the camera disabled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "daemon/media/media_fan_out.h"
#include "daemon/media/video_watchdog.h"
#include "daemon/state/records.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

class VideoInput {
 public:
  VideoInput(Records& records, ViewerLink& viewers, VideoWatchdog& watchdog, MediaFanOut& fan_out)
      : records_(records), viewers_(viewers), watchdog_(watchdog), fan_out_(fan_out) {}
  VideoInput(const VideoInput&) = delete;
  VideoInput& operator=(const VideoInput&) = delete;

  // False when the chunk was dropped because the camera is disabled; the
  // receiver then pauses.
  bool relay_chunk(const std::uint8_t* data, std::size_t length);

 private:
  Records& records_;
  ViewerLink& viewers_;
  VideoWatchdog& watchdog_;
  MediaFanOut& fan_out_;
};

}  // namespace qbx
