#include "tools/camsim/command_handler.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qbx::camsim {
namespace {

using Payload = std::span<const std::uint8_t>;

std::uint16_t u16_at(Payload p, std::size_t at) {
  return static_cast<std::uint16_t>(p[at] | p[at + 1] << 8);
}
std::int16_t i16_at(Payload p, std::size_t at) {
  return static_cast<std::int16_t>(u16_at(p, at));
}
float f32_at(Payload p, std::size_t at) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(u16_at(p, at) | u16_at(p, at + 2) << 16));
}

void work_mode(Payload p, CameraModel& model) {
  if (p[0] <= 1) model.set_work_mode(static_cast<WorkMode>(p[0]));
}

void video_format(Payload p, CameraModel& model) {
  model.set_video_format({p[0], p[1]});
}
void photo_format(Payload p, CameraModel& model) {
  model.set_photo_format(p[0]);
}
void ev(Payload p, CameraModel& model) {
  model.set_ev_code(p[0]);
}
void iso(Payload p, CameraModel& model) {
  model.set_iso_code(p[0]);
}
void aperture(Payload p, CameraModel& model) {
  model.set_aperture(u16_at(p, 0));
}
void exposure_program(Payload p, CameraModel& model) {
  model.set_exposure_program(p[0]);
}
void exposure_lock(Payload p, CameraModel& model) {
  model.set_exposure_locked(p[0] == 1);
}
void anti_flicker(Payload p, CameraModel& model) {
  model.set_anti_flicker(p[0]);
}
void autofocus(Payload p, CameraModel& model) {
  model.set_autofocus(p[0] == 1);
}
void continuous_autofocus(Payload p, CameraModel& model) {
  model.set_continuous_autofocus(p[0] == 1);
}
void focus_point(Payload p, CameraModel& model) {
  model.set_focus_point(f32_at(p, 0), f32_at(p, 4));
}
void manual_focus(Payload p, CameraModel& model) {
  model.set_manual_focus(u16_at(p, 0));
}
void focus_assistants(Payload p, CameraModel& model) {
  model.set_focus_assistants(p[0]);
}
void histogram(Payload p, CameraModel& model) {
  model.set_histogram(p[0] == 1);
}
void reset(Payload, CameraModel& model) {
  model.reset_settings();
}
void format_card(Payload, CameraModel& model) {
  model.format_card();
}

// Byte 0 is 01 and then three bytes of shutter code.
void shutter(Payload p, CameraModel& model) {
  model.set_shutter_code(static_cast<std::uint32_t>(u16_at(p, 1) | p[3] << 16));
}

// 09 00 00 Z 00: Z is the zoom in percent, 100 to 200.
void digital_zoom(Payload p, CameraModel& model) {
  model.set_digital_zoom(p[3]);
}

// 01 48 D 00 moves (D 01 in, 00 out); 00 48 .. and FF 48 .. stop.
void optical_zoom(Payload p, CameraModel& model) {
  model.move_optical_zoom(p[0] != 1 ? 0 : p[2] == 1 ? 1 : -1);
}

void date_and_time(Payload p, CameraModel& model) {
  model.set_clock({u16_at(p, 0), p[2], p[3], p[4], p[5], p[6]});
}

void power(Payload p, CameraModel& model) {
  switch (p[0]) {
    case 1: return model.sleep();
    case 2: return model.wake_up();
    case 3: return model.restart();
    case 4: return model.sleep();
    default: return;
  }
}

// Five button bytes, 91, the mode byte and the dial byte.
void buttons(Payload p, CameraModel& model) {
  constexpr std::size_t kDialAt = 7;
  model.press_buttons({p[0], p[1], p[2], p[3], p[4]}, p.size() > kDialAt ? p[kDialAt] : 0);
}

// Byte 0 the kind of shot (1 single, 2 HDR, 4 burst, 5 exposure bracketing,
// 6 timed, 7 panorama), byte 1 the photos (FF: one after another), byte 2
// 02 for a timelapse, byte 4 the seconds of a timer or interval.
void shot_type(Payload p, CameraModel& model) {
  ShotSettings shot = model.settings().shot;
  switch (p[0]) {
    case 1: shot.type = ShotType::Single; break;
    case 2: shot.type = ShotType::Hdr; break;
    case 4:
      shot.type = ShotType::Burst;
      shot.photos = p[1];
      break;
    case 5:
      shot.type = ShotType::Bracketing;
      shot.photos = p[1];
      break;
    case 6:
      if (p[2] == 0x02) {
        shot.type = ShotType::Timelapse;
      } else {
        shot.type = p[1] == 0xFF ? ShotType::Interval : ShotType::SelfTimer;
        shot.seconds = p[4];
      }
      break;
    case 7: shot.type = ShotType::Panorama; break;
    default: return;
  }
  model.set_shot_settings(shot);
}

void panorama(Payload p, CameraModel& model) {
  model.set_panorama(p[0]);
}

// 01 04 00, the interval in tenths of a second, the duration in seconds.
void timelapse(Payload p, CameraModel& model) {
  model.set_timelapse(u16_at(p, 3), u16_at(p, 5));
}

void colour(Payload p, CameraModel& model) {
  model.set_colour(p[0]);
}

// The scene parameters: a count, then each as key, length and value; a
// parameter cut short ends the list.
void scene(Payload p, CameraModel& model) {
  std::size_t at = 1;
  for (std::size_t i = 0; i < p[0]; ++i) {
    if (at + 2 > p.size()) return;
    const std::uint8_t key = p[at];
    const std::size_t length = p[at + 1];
    if (at + 2 + length > p.size()) return;
    if (length == 1) model.set_scene_parameter(key, p[at + 2]);
    at += 2 + length;
  }
}

void white_balance(Payload p, CameraModel& model) {
  model.set_white_balance(p[0], p[1]);
}
void video_standard(Payload p, CameraModel& model) {
  model.set_video_standard(p[0]);
}
// 00 and the ratio.
void aspect_ratio(Payload p, CameraModel& model) {
  model.set_aspect_ratio(p[1]);
}

// Pan, 00 00, tilt, then bytes the camera does not look at.
void gimbal_angle(Payload p, CameraModel& model) {
  model.gimbal().set_angle(i16_at(p, 0), i16_at(p, 4));
}
void gimbal_speed(Payload p, CameraModel& model) {
  model.gimbal().set_speed(i16_at(p, 0), i16_at(p, 4));
}
void horizon(Payload p, CameraModel& model) {
  model.gimbal().trim_roll(static_cast<std::int8_t>(p[0]));
}

struct Command {
  std::uint8_t command_set;
  std::uint8_t command_id;
  std::size_t payload_size;  // at least
  void (*apply)(Payload, CameraModel&);
};

constexpr std::array kCommands = {
    Command{0x02, 0x10, 1, work_mode},
    Command{0x02, 0x18, 2, video_format},
    Command{0x02, 0xAF, 2, video_format},
    Command{0x02, 0x16, 1, photo_format},
    Command{0x02, 0x2E, 1, ev},
    Command{0x02, 0x2A, 1, iso},
    Command{0x02, 0x28, 4, shutter},
    Command{0x02, 0x26, 2, aperture},
    Command{0x02, 0x1E, 1, exposure_program},
    Command{0x02, 0x68, 1, exposure_lock},
    Command{0x02, 0x46, 1, anti_flicker},
    Command{0x02, 0x24, 1, autofocus},
    Command{0x02, 0xFA, 1, continuous_autofocus},
    Command{0x02, 0x30, 8, focus_point},
    Command{0x02, 0x95, 2, manual_focus},
    Command{0x02, 0x9A, 1, focus_assistants},
    Command{0x02, 0x34, 4, digital_zoom},
    Command{0x02, 0xB8, 3, optical_zoom},
    Command{0x02, 0x54, 7, date_and_time},
    Command{0x02, 0x60, 1, histogram},
    Command{0x02, 0x78, 0, reset},
    Command{0x02, 0x72, 0, format_card},
    Command{0x02, 0x6A, 6, shot_type},
    Command{0x02, 0x6E, 1, panorama},
    Command{0x02, 0x6C, 7, timelapse},
    Command{0x02, 0x42, 1, colour},
    Command{0x00, 0x05, 1, scene},
    Command{0x02, 0x2C, 2, white_balance},
    Command{0x02, 0x66, 1, video_standard},
    Command{0x02, 0x12, 2, aspect_ratio},
    Command{0x09, 0x51, 1, power},
    Command{0x01, 0x01, 5, buttons},
    Command{0x04, 0x0A, 6, gimbal_angle},
    Command{0x04, 0x0C, 6, gimbal_speed},
    Command{0x04, 0x07, 1, horizon},
};

}  // namespace

bool apply_command(const PacketView& packet, CameraModel& model) {
  const auto command = std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) {
    return c.command_set == packet.command_set() && c.command_id == packet.command_id();
  });
  if (command == kCommands.end()) return false;
  if (packet.payload().size() >= command->payload_size) command->apply(packet.payload(), model);
  return true;
}

}  // namespace qbx::camsim
