// What the RC receiver and the joystick do to the camera and the box, and
// the state the two share: the exposure indexes they step, the focus filter
// and focus point, the zoom they ask for and the orientation lock. Both
// halves run on the control loop's thread; only the fields of the camera
// and motion state are shared with other threads.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/clock.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/camera_state.h"
#include "daemon/camera/gimbal.h"
#include "daemon/camera/motion_state.h"
#include "daemon/config/config_writer.h"
#include "daemon/state/records.h"

namespace qbx {

// The exposure compensation steps, in stops; index 9 is 0.0.
inline constexpr std::array<double, 19> kEvSteps = {-3.0, -2.7, -2.3, -2.0, -1.7, -1.3, -1.0, -0.7, -0.3, 0.0,
                                                    0.3,  0.7,  1.0,  1.3,  1.7,  2.0,  2.3,  2.7,  3.0};
inline constexpr std::array<int, 8> kIsoSteps = {0, 100, 200, 400, 800, 1600, 3200, 6400};  // 0 is auto
inline constexpr std::array<const char*, 4> kImageModes = {"auto", "manual", "shutter", "aperture"};

// The integer part of `value`, held to the range of int; NaN is 0. Inputs
// of outside readers and settings of viewers may be anything.
int integer_part(double value);

class InputActions {
 public:
  static constexpr int kFirstVideoShutter = 30;
  static constexpr int kLastShutter = 56;
  static constexpr int kLastAperture = 20;
  // How long the focus point or the gimbal stays still before the camera
  // is asked to focus there.
  static constexpr std::int32_t kFocusSettleMs = 200;

  InputActions(Records& records, CameraState& camera, MotionState& motion, Gimbal& gimbal,
               CameraOperations& operations, ConfigWriter& config_writer, const Clock& clock)
      : records_(records),
        camera_(camera),
        motion_(motion),
        gimbal_(gimbal),
        operations_(operations),
        config_writer_(config_writer),
        clock_(clock) {}
  InputActions(const InputActions&) = delete;
  InputActions& operator=(const InputActions&) = delete;

  Records& records() { return records_; }
  CameraState& camera() { return camera_; }
  MotionState& motion() { return motion_; }
  Gimbal& gimbal() { return gimbal_; }
  CameraOperations& operations() { return operations_; }

  bool video_mode() const;
  // Bits 7-6 of the camera status byte 11 are binary 10 while it records.
  bool recording() const;

  // Each index is held to its range and, when it differs from the one last
  // applied, applied and noted.
  void apply_ev(int index);
  void step_ev(int step) { apply_ev(ev_step_index_ = clamp_index(ev_step_index_ + step, 0, 18)); }
  int& iso_index() { return iso_index_; }
  void apply_iso();
  // Indexes of the camera state, which the telemetry also sets.
  void set_shutter_index(int index);
  int shutter_index() const;
  void apply_shutter();
  void set_aperture_index(int index);
  int aperture_index() const;
  void apply_aperture();
  int& image_mode_index() { return image_mode_index_; }
  void apply_image_mode();
  // The lowest shutter index of the camera's mode: long exposures are for
  // photos only.
  int first_shutter() const { return video_mode() ? kFirstVideoShutter : 0; }
  static int clamp_index(int index, int low, int high);

  // The focus filter of the focus axis and the RC focus function (0..1).
  void filter_focus(double value);
  // Moves the focus point by (dx, dy), held to 0..1, and notes a change.
  void move_focus_point(double dx, double dy);
  // Sends the noted focus point once it has been still for a while.
  void send_focus_point_when_settled();

  int& digital_zoom_target() { return digital_zoom_target_; }
  int& optical_zoom_state() { return optical_zoom_state_; }
  bool orientation_locked() const { return orientation_locked_; }
  void set_orientation_locked(bool locked);

  void set_focus_assistant(bool on);
  // Also writes the setting to the configuration file when `persist`.
  void set_internal_camera_fullscreen(bool on, bool persist);
  void set_osd_shown(bool shown);
  // Hands the "rec_enabled" parameter change to the pending command field,
  // where the command poller runs it as a sibling process's command.
  void request_onboard_recording(bool on);

 private:
  Records& records_;
  CameraState& camera_;
  MotionState& motion_;
  Gimbal& gimbal_;
  CameraOperations& operations_;
  ConfigWriter& config_writer_;
  const Clock& clock_;

  static constexpr int kNone = -1;
  int ev_index_sent_ = kNone;
  int ev_step_index_ = 9;
  int iso_index_ = 0;
  int iso_index_sent_ = kNone;
  int image_mode_index_ = 0;
  int image_mode_index_sent_ = kNone;
  int digital_zoom_target_ = 0;
  int optical_zoom_state_ = 0;
  bool orientation_locked_ = false;
  double focus_smoothed_ = 0.0;
  int focus_last_step_ = 0;
  std::int32_t focus_change_ms_ = 0;  // 0: no change waits to be sent
};

}  // namespace qbx
