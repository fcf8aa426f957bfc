#include <cmath>
#include <cstring>

#include "common/log.h"
#include "common/relaxed.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/packet_sender.h"

namespace qbx {
namespace {

constexpr std::uint8_t kFocusTypeId = 0x24;
constexpr std::uint8_t kFocusPointId = 0x30;
constexpr std::uint8_t kManualFocusId = 0x95;
constexpr std::uint8_t kAutofocusRangeId = 0xFA;

// Truncates toward zero; values beyond the 16 bits of the packet saturate.
int truncated_position(double position) {
  if (!(position > -32768.0)) return -32768;
  if (position > 65535.0) return 65535;
  return static_cast<int>(position);
}

void append_float(std::uint8_t* out, float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// The focus point the camera reported, or the centre when it reports none.
double focus_or_centre(double reported) {
  return reported == 0.0 ? 0.5 : reported;
}

}  // namespace

void CameraOperations::set_focus_type(int type) {
  switch (type) {
    case 0: set_manual_focus_type(); break;
    case 1: set_autofocus_type(false); break;
    case 2: set_autofocus_type(true); break;
    default: break;
  }
}

void CameraOperations::set_manual_focus_type() {
  if (load_relaxed(records_.hud_record().autofocus_active) == 0) return;
  log_line("set focus type MF\n");
  send_command(link_, camera_setting(kFocusTypeId), {0x00});
}

void CameraOperations::set_autofocus_type(bool unlimited) {
  HudRecord& hud = records_.hud_record();
  if (unlimited) {
    log_line("set focus type AF unlim\n");
    store_relaxed(hud.focus_mode, 1);
  } else {
    log_line("set focus type AF\n");
    store_relaxed(hud.focus_point_x, focus_or_centre(load_relaxed(hud.camera_focus_x)));
    store_relaxed(hud.focus_point_y, focus_or_centre(load_relaxed(hud.camera_focus_y)));
    store_relaxed(hud.focus_mode, 0);
  }
  send_command(link_, camera_setting(kFocusTypeId), {0x01});
  send_command(link_, camera_setting(kAutofocusRangeId), {static_cast<std::uint8_t>(unlimited ? 1 : 0)});
}

// The camera would keep a point that is no finite number.
void CameraOperations::set_focus_point(float x, float y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  log_line("set focus point %f,%f\n", static_cast<double>(x), static_cast<double>(y));
  std::uint8_t payload[8];
  append_float(payload, x);
  append_float(payload + 4, y);
  send_command(link_, camera_setting(kFocusPointId), payload);
}

void CameraOperations::set_manual_focus(double percent) {
  const int range = camera_.focus_range_max.load(std::memory_order_relaxed);
  if (range == 0) return;
  const int position = truncated_position(range * 0.01 * percent);
  log_line("set manual focus %d (%1.0f%%)\n", position, percent);
  send_command(link_, camera_setting(kManualFocusId), {low_byte(position), high_byte(position)});
}

}  // namespace qbx
