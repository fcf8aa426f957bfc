// The camera's pushes: the packets it sends on its own, in the layouts the
// box's telemetry decoder reads. The decoder tells them apart by length
// (and, for the gimbal and power reports, by command set and id), so each
// kind has one fixed length. Every kind numbers its packets with a sequence
// counter of its own.
//
// Fields (byte offsets from the start byte, multi-byte values little-endian):
//   gimbal attitude   25  11-12 pitch, 13-14 roll, 15-16 yaw (signed raw
//                         units, see raw_* below), 17 orientation locked
//   camera status     49  11 bits 7-6 = 10 while recording, 13 bit 4 while
//                         a timed shot runs, 15 work mode, 20-23 recording
//                         seconds, 24-27
//                         free card MB, 28-31 camera clock, 40-41 photos
//                         left, 42 card flags (0), 44 camera line (1 for
//                         both kinds: the box checks their video's kind)
//   counter           22  14-16 files on the card
//   auxiliary         52  11 battery charging (0), 12-13 battery percent,
//                         25-26 battery millivolts
//   lens              53  11 bit 0 autofocus, 12-13 focus range, 14-15 focus
//                         position, 16-19 zoom factor (float), 24-27 and
//                         28-31 focus point x, y (floats), 32 continuous
//                         autofocus, 42 focus assistants
//   settings         104  13-15 shutter code, 16 ISO code, 17 EV code, 21
//                         exposure program, 23 photo format, 24 resolution
//                         code, 25 frame rate code, 31 white balance mode,
//                         34 colour, 42 white balance level, 43 anti-flicker,
//                         49-50 aperture x 100, 51-53 scene parameters 3A,
//                         3C, 38, 54-55 aspect ratio (0 4:3, 1 16:9), 66 bit
//                         0 exposure locked, 67 video standard (0 PAL, 1
//                         NTSC), and the shot type: 68 kind (1 single, 2
//                         HDR, 4 burst, 5 bracketing, 6 timed, 7
//                         panorama), 44 burst photos, 45 02 for a
//                         timelapse, 46 01 self-timer or FF interval, 47
//                         seconds, 71 bracketing photos, 72 panorama kind,
//                         86-87 timelapse interval x 10, 88-89 its duration
//   power state       15  11: 1 awake, 0 asleep
//   restart trigger   18  12: 0x80 (no restart wanted)
//   histogram         77  11-74 64 brightness bins
//   playback          54  11 screen (0 off, 1 browsing, 2 list, 3 choosing,
//                         4 delete confirmation, 5 playing), 15-16 file
//                         shown (from 1; 0 none), 17-18 files, 20-21 files
//                         chosen, 22-23 seconds played, 24-25 length of the
//                         file shown
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/camera_packet.h"
#include "tools/camsim/camera_model.h"

namespace qbx::camsim {

enum class PushKind : std::uint8_t {
  GimbalAttitude,
  CameraStatus,
  Lens,
  Settings,
  Power,
  Counter,
  Auxiliary,
  RestartTrigger,
  Histogram,
  Playback,
};
inline constexpr std::size_t kPushKinds = 10;

struct PushLayout {
  std::uint8_t length;
  std::uint8_t sender;
  std::uint8_t command_set;
  std::uint8_t command_id;
};

const PushLayout& push_layout(PushKind kind);
const char* push_name(PushKind kind);

// Gimbal angles in the raw units of the attitude report.
std::int16_t raw_pitch(double degrees);
std::int16_t raw_roll(double degrees);
std::int16_t raw_yaw(double degrees);

struct Push {
  std::array<std::uint8_t, kMaxPacketSize> bytes{};
  std::size_t length = 0;

  std::span<const std::uint8_t> view() const { return {bytes.data(), length}; }
};

class PushBuilder {
 public:
  Push build(PushKind kind, const CameraModel& model);

 private:
  std::array<std::uint16_t, kPushKinds> sequences_{};
};

}  // namespace qbx::camsim
