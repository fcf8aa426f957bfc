// Video and audio from the receivers to the viewers and the local consumers.
#pragma once

#include "common/clock.h"
#include "daemon/core/records.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

class VideoRelay {
 public:
  VideoRelay(Records& records, ViewerLink& viewers, const Clock& clock)
      : records_(records), viewers_(viewers), clock_(clock) {}
  VideoRelay(const VideoRelay&) = delete;
  VideoRelay& operator=(const VideoRelay&) = delete;

  void start_video_bridge();
  void start_transcode_input();
  void start_audio_source();
  void start_video_source();
  // Called by the status loop on every pass.
  void video_watchdog();

 private:
  Records& records_;
  ViewerLink& viewers_;
  const Clock& clock_;
};

}  // namespace qbx
