// VideoSource: the thread that takes framepump's video chunks on
// 127.0.0.1:5000, keeps the video link alive and hands each chunk on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/unique_fd.h"
#include "daemon/state/records.h"
#include "daemon/media/media_fan_out.h"
#include "daemon/media/video_watchdog.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

class VideoSource {
 public:
  // So that bursts from framepump are not lost.
  static constexpr int kSocketBufferBytes = 600000;
  // Only after a receive that failed: an empty datagram is passed over at
  // once, so that a flood of them cannot stall the input.
  static constexpr long kPauseAfterFailedReceiveUs = 500'000;
  static constexpr long kPauseWhileCameraDisabledUs = 1'000'000;

  VideoSource(Records& records, ViewerLink& viewers, VideoWatchdog& watchdog, MediaFanOut& fan_out)
      : records_(records), viewers_(viewers), watchdog_(watchdog), fan_out_(fan_out) {}
  VideoSource(const VideoSource&) = delete;
  VideoSource& operator=(const VideoSource&) = delete;

  // Binds the input socket; start() then runs the receiver thread.
  void open_socket();
  void start();

  // One received chunk: false when it was dropped because the camera is
  // disabled, and the receiver pauses.
  bool relay_chunk(const std::uint8_t* data, std::size_t length);

 private:
  [[noreturn]] void receive_forever();

  Records& records_;
  ViewerLink& viewers_;
  VideoWatchdog& watchdog_;
  MediaFanOut& fan_out_;
  UniqueFd socket_;
  std::vector<std::uint8_t> buffer_;  // the receiver thread's only
};

}  // namespace qbx
