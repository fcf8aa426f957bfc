// The video link: connected while video datagrams keep arriving, lost after
// more than 1000 ms without one. Its transitions switch the box between its
// camera-connected and camera-lost states (the camera presence, the marker
// file, the recorder), and every status loop pass reports the state to the
// HUD and the viewers (status message 5).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/clock.h"
#include "daemon/state/camera_presence.h"
#include "daemon/state/records.h"
#include "daemon/viewer/viewer_link.h"

namespace qbx {

class VideoWatchdog {
 public:
  static constexpr std::int32_t kLostAfterMs = 1000;
  static constexpr const char* kMarkerFile = "/run/camera_connected";
  static constexpr const char* kConnectedLine = "video connected\n";
  static constexpr const char* kDisconnectedLine = "video disconnected\n";
  static constexpr const char* kDisconnectedText = "video disconnected";
  static constexpr const char* kDisabledText = "video disabled";
  static constexpr const char* kStartCommands[] = {
      "touch /run/camera_connected",
  };
  static constexpr const char* kLostCommands[] = {
      "rm -f /run/camera_connected",
      "killall -q -INT clipwriter",
  };
  // Status message 5: byte 1 names the video link; byte 2 is its state.
  static constexpr std::uint8_t kLinkStatusType = 5;
  static constexpr std::uint8_t kVideoLink = 1;
  enum State : std::uint8_t { kDown = 0, kUp = 2, kCameraDisabled = 3 };

  VideoWatchdog(Records& records, CameraPresence& presence, ViewerLink& viewers, const Clock& clock)
      : records_(records), presence_(presence), viewers_(viewers), clock_(clock) {}
  VideoWatchdog(const VideoWatchdog&) = delete;
  VideoWatchdog& operator=(const VideoWatchdog&) = delete;

  // The link's start state, as start_video_source sets it.
  void reset();
  // An accepted video datagram: stamps it and, while lost, runs the
  // video-start steps.
  void video_arrived();
  // Once per status loop pass: the video-lost steps when due, then the report.
  void video_watchdog();

  bool video_connected() const { return connected_.load(std::memory_order_acquire); }

 private:
  void report_state();

  Records& records_;
  CameraPresence& presence_;
  ViewerLink& viewers_;
  const Clock& clock_;
  std::atomic<bool> connected_{false};
  std::atomic<std::int32_t> last_video_ms_{0};
  // Held for the whole of a transition (the state flip, the presence switch
  // and the shell commands), so that a start on the video thread and a loss
  // on the status loop thread never mix their steps: the marker file always
  // ends up as the state says. The video thread takes it only while the link
  // is lost.
  std::mutex transition_mutex_;
};

}  // namespace qbx
