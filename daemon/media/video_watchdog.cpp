#include "daemon/media/video_watchdog.h"

#include "common/log.h"
#include "common/relaxed.h"
#include "common/text.h"
#include "common/tool_runner.h"

namespace qbx {

// Leaves the camera presence alone: the record starts without a camera and
// neither link has run yet, and forwarding stays as the box came up.
void VideoWatchdog::reset() {
  std::lock_guard lock(transition_mutex_);
  store_relaxed(records_.hud_record().video_link_up, 0);
  store_relaxed(records_.hud_record().hud_shown, false);
  connected_.store(false, std::memory_order_release);
  last_video_ms_.store(0, std::memory_order_relaxed);
}

void VideoWatchdog::video_arrived() {
  last_video_ms_.store(clock_.now_ms(), std::memory_order_relaxed);
  if (connected_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(transition_mutex_);
  if (connected_.load(std::memory_order_relaxed)) return;
  log_line("%s", kConnectedLine);
  store_relaxed(records_.hud_record().video_link_up, 1);
  connected_.store(true, std::memory_order_release);
  presence_.set_connected(true);
  for (const char* command : kStartCommands) run_shell(command);
}

void VideoWatchdog::video_watchdog() {
  {
    std::lock_guard lock(transition_mutex_);
    const std::int32_t silent_for =
        elapsed_ms(clock_.now_ms(), last_video_ms_.load(std::memory_order_relaxed));
    if (silent_for > kLostAfterMs && connected_.load(std::memory_order_relaxed)) {
      log_line("%s", kDisconnectedLine);
      store_relaxed(records_.hud_record().video_link_up, 0);
      connected_.store(false, std::memory_order_release);
      presence_.set_connected(false);
      for (const char* command : kLostCommands) run_shell(command);
    }
  }
  report_state();
}

void VideoWatchdog::report_state() {
  HudRecord& hud = records_.hud_record();
  State state;
  if (load_relaxed(records_.config_record().camera_disabled)) {
    copy_text(hud.video_link_text, kDisabledText);
    state = kCameraDisabled;
  } else if (video_connected()) {
    copy_text(hud.video_link_text, "");
    state = kUp;
  } else {
    copy_text(hud.video_link_text, kDisconnectedText);
    state = kDown;
  }
  viewers_.send_status7(kLinkStatusType, kVideoLink, state, 0, 0, 0, 0);
}

}  // namespace qbx
