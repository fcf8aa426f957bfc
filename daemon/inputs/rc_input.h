// The RC receiver's share of each control loop pass. The box's RC reader
// leaves a value per configured function in the HUD record; sticks move the
// gimbal, zoom and focus, and stepping functions and switches act once per
// push (exposure steps, shots, recording and a few box settings), however
// long the stick is held.
#pragma once

#include <cstddef>

#include "common/command_pause.h"
#include "daemon/inputs/input_actions.h"

namespace qbx {

class RcInput {
 public:
  // The RC reader's state while its receiver delivers channels.
  static constexpr int kReceiving = 6;

  // `pause` is how a change of the camera mode waits before the shot or
  // recording that follows it.
  RcInput(InputActions& actions, const CommandPause& pause) : actions_(actions), pause_(pause) {}
  RcInput(const RcInput&) = delete;
  RcInput& operator=(const RcInput&) = delete;

  void run_rc_half();

 private:
  // A function's stick, as the reader left it: whether a channel carries
  // it, its value around the centre (-0.5..0.5) and its position (0..1).
  bool present(int function) const;
  double centred(int function) const;
  double absolute(int function) const;

  void gimbal();
  void record();
  void record_shot();
  void ev();
  void zoom();
  void focus();
  void focus_point();
  void digital_zoom();
  void digital_zoom_speed();
  void iso();
  void shutter();
  void aperture();
  void image_mode();
  void focus_assistant();
  void center();
  void osd();
  void internal_camera();
  void orientation_lock();
  void onboard_recording();
  // The step of a stepping function this pass: +1, -1 or 0. A stick pushed
  // past 0.3 steps once; it steps again only after it came back near the
  // centre.
  int step(int function, bool& latch);

  InputActions& actions_;
  const CommandPause& pause_;
  bool was_active_ = false;
  // One latch per switch: a held switch acts once per push, whatever the
  // others do.
  bool record_latch_ = false;
  bool record_shot_latch_ = false;
  bool center_latch_ = false;
  bool internal_camera_latch_ = false;
  bool onboard_recording_latch_ = false;
  bool iso_latch_ = false;
  bool shutter_latch_ = false;
  bool aperture_latch_ = false;
  bool image_mode_latch_ = false;
};

}  // namespace qbx
