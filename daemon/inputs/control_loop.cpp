#include "daemon/inputs/control_loop.h"

#include <thread>

#include "common/relaxed.h"
#include "common/thread.h"

namespace qbx {

void ControlLoop::start_control_loop() {
  start_detached_thread([this] {
    for (;;) std::this_thread::sleep_for(run_pass());
  });
}

// The inputs act with the link down too: their packets are dropped, their
// state changes stay.
std::chrono::milliseconds ControlLoop::run_pass() {
  rc_.run_rc_half();
  joystick_.run_joystick_half();
  if (!link_.data_link_up()) return kLinkDownPause;
  if (pass_counter_ % kSpeedEveryPasses == 0 &&
      !motion_.speed_stream_paused.load(std::memory_order_relaxed)) {
    gimbal_.send_gimbal_speed();
  }
  if (pass_counter_ % kZoomEveryPasses == 0) step_digital_zoom();
  actions_.send_focus_point_when_settled();
  refocus_after_gimbal_move();
  ++pass_counter_;
  return kPassPause;
}

void ControlLoop::step_digital_zoom() {
  const int speed = motion_.digital_zoom_speed.load(std::memory_order_relaxed);
  if (speed != 0)
    operations_.set_digital_zoom(motion_.digital_zoom_level.load(std::memory_order_relaxed) + speed);
  const int direction = motion_.optical_zoom_direction.load(std::memory_order_relaxed);
  if (direction != 0) operations_.move_optical_zoom(direction);
}

void ControlLoop::refocus_after_gimbal_move() {
  const HudRecord& hud = records_.hud_record();
  const std::int32_t moved = motion_.last_gimbal_command_ms.load(std::memory_order_relaxed);
  if (!load_relaxed(hud.focus_assistant_enabled) || load_relaxed(hud.autofocus_active) != 1 || moved == 0 ||
      elapsed_ms(clock_.now_ms(), moved) <= InputActions::kFocusSettleMs) {
    return;
  }
  operations_.set_focus_point(static_cast<float>(load_relaxed(hud.camera_focus_x)),
                              static_cast<float>(load_relaxed(hud.camera_focus_y)));
  motion_.last_gimbal_command_ms.store(0, std::memory_order_relaxed);
}

}  // namespace qbx
