// The simulated camera: what the box can change with its commands and what
// the pushes report. Commands act at the time of the last advance(), so the
// caller advances the model to "now" before it applies a command or builds a
// push.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/camsim/camera_clock.h"
#include "tools/camsim/camera_kind.h"
#include "tools/camsim/capture.h"
#include "tools/camsim/gimbal_model.h"
#include "tools/camsim/media_card.h"
#include "tools/camsim/playback_model.h"

namespace qbx::camsim {

enum class WorkMode : std::uint8_t { Photo = 0, Video = 1 };
enum class FocusType : std::uint8_t { Manual, Single, Continuous };  // MF, AF, AF unlimited

struct Exposure {
  std::uint8_t program = 1;             // 1 auto, 2 shutter priority, 3 aperture priority, 4 manual
  std::uint8_t ev_code = 16;            // 7..25 in thirds of a stop, 16 = 0 EV
  std::uint8_t iso_code = 0;            // 0 auto, 3 = ISO 100 .. 9 = ISO 6400
  std::uint32_t shutter_code = 0x8064;  // 1/100 s: bit 15 marks 1/x
  std::uint16_t aperture_x100 = 280;
  bool locked = false;
  std::uint8_t anti_flicker = 0;  // 0 auto, 1 50 Hz, 2 60 Hz
};

struct VideoFormat {
  std::uint8_t resolution = 0x0A;  // 1920x1080
  std::uint8_t frame_rate = 3;     // 30 fps
};

struct Focus {
  FocusType type = FocusType::Single;
  std::uint16_t position = 620;  // of CameraModel::kFocusRange
  float point_x = 0.5f;
  float point_y = 0.5f;
  std::uint8_t assistant_flags = 0;  // bit 0 MF assistant, bit 1 AF assistant
};

// The look of the picture: the colour profile and the three parameters of
// the scene (keys 3A, 3C and 38 of the scene packet, as signed steps).
struct ImageStyle {
  std::uint8_t colour = 0x00;  // 00 none .. 17 D-Log (the colour codes)
  std::array<std::uint8_t, 3> scene{};
};

struct WhiteBalance {
  std::uint8_t mode = 0;      // 0 auto, 1 sunny, 2 cloudy, 4 incandescent, 5 neon, 6 custom
  std::uint8_t level = 0x44;  // custom: 20 + (kelvin - 2000) / 100
};

// What a reset brings back to the factory values.
struct CameraSettings {
  Exposure exposure;
  VideoFormat video_format;
  std::uint8_t photo_format = 1;  // 0 RAW, 1 JPG, 2 JPG+RAW
  Focus focus;
  std::uint8_t digital_zoom_percent = 100;  // 100..200
  bool histogram_on = false;
  ShotSettings shot;
  ImageStyle style;
  WhiteBalance white_balance;
  std::uint8_t video_standard = 0;  // 0 PAL, 1 NTSC
  std::uint8_t aspect_ratio = 1;    // 0 4:3, 1 16:9
};

class CameraModel {
 public:
  static constexpr std::uint16_t kFocusRange = 1000;
  static constexpr double kMaxOpticalZoom = 3.5;

  explicit CameraModel(std::int64_t now_ms, CameraKind kind = CameraKind::kDm368);

  void advance(std::int64_t now_ms);
  std::int64_t now_ms() const { return now_ms_; }

  // Commands. Values the camera does not know are ignored.
  void set_work_mode(WorkMode mode);
  // One button report: acts on the buttons that were up in the last report.
  // The dial byte goes with the playback buttons.
  void press_buttons(const ButtonBytes& buttons, std::uint8_t dial = 0);
  void set_photo_format(std::uint8_t format);
  // Shot settings the camera does not offer, and any change while a shot
  // runs, are ignored.
  void set_shot_settings(const ShotSettings& shot);
  void set_panorama(std::uint8_t kind);
  void set_timelapse(std::uint16_t interval_x10, std::uint16_t duration);
  void set_colour(std::uint8_t code);
  // Key 3A, 3C or 38 of the scene packet.
  void set_scene_parameter(std::uint8_t key, std::uint8_t value);
  void set_white_balance(std::uint8_t mode, std::uint8_t level);
  void set_video_standard(std::uint8_t standard);
  void set_aspect_ratio(std::uint8_t ratio);
  void set_video_format(VideoFormat format);
  void set_ev_code(std::uint8_t code);
  void set_iso_code(std::uint8_t code);
  void set_shutter_code(std::uint32_t code);
  void set_aperture(std::uint16_t aperture_x100);
  void set_exposure_program(std::uint8_t program);
  void set_exposure_locked(bool locked) { settings_.exposure.locked = locked; }
  void set_anti_flicker(std::uint8_t mode);
  void set_autofocus(bool on);
  void set_continuous_autofocus(bool on);
  void set_focus_point(float x, float y);
  void set_manual_focus(std::uint16_t position);
  void set_focus_assistants(std::uint8_t flags) { settings_.focus.assistant_flags = flags & 0x03; }
  void set_digital_zoom(std::uint8_t percent);
  // +1 zooms in, -1 out, 0 stops.
  void move_optical_zoom(int direction) { optical_zoom_direction_ = direction; }
  void set_histogram(bool on) { settings_.histogram_on = on; }
  void set_clock(const CivilTime& time) { clock_.set(time, now_ms_); }
  void sleep();
  void wake_up() { awake_ = true; }
  void restart();
  void reset_settings();
  void format_card();
  GimbalModel& gimbal() { return gimbal_; }

  // What the pushes report.
  CameraKind kind() const { return kind_; }
  const CameraSettings& settings() const { return settings_; }
  const GimbalModel& gimbal() const { return gimbal_; }
  WorkMode work_mode() const { return work_mode_; }
  bool recording() const { return recording_since_ms_.has_value(); }
  std::uint32_t recording_seconds() const;
  // A self-timer, interval or timelapse shot runs.
  bool shot_running() const { return capture_.running(); }
  const MediaCard& card() const { return card_; }
  std::uint32_t files_on_card() const { return static_cast<std::uint32_t>(card_.files().size()); }
  std::uint32_t free_card_mb() const;
  // Files written and deleted since the last call.
  std::vector<MediaEvent> take_media_events() { return card_.take_events(); }
  const Playback& playback() const { return playback_; }
  bool awake() const { return awake_; }
  std::uint16_t battery_percent() const;
  float lens_factor() const;
  std::int64_t clock_seconds() const { return clock_.seconds_since_1970_at(now_ms_); }

 private:
  void start_recording();
  void stop_recording();
  void take_photo();
  void act_on_presses(const ButtonBytes& pressed, const ButtonBytes& held, std::uint8_t dial);
  // Ends what runs when the camera changes mode, sleeps or restarts.
  void interrupt();
  std::int64_t recorded_ms() const;

  CameraKind kind_;
  CameraSettings settings_;
  GimbalModel gimbal_;
  CameraClock clock_;
  WorkMode work_mode_ = WorkMode::Photo;
  bool awake_ = true;
  double optical_zoom_ = 1.0;
  int optical_zoom_direction_ = 0;
  ButtonBytes buttons_held_{};
  std::optional<std::int64_t> recording_since_ms_;
  MediaCard card_;
  Capture capture_;
  Playback playback_;
  std::int64_t started_ms_;
  std::int64_t now_ms_;
};

}  // namespace qbx::camsim
