#include <algorithm>

#include "common/log.h"
#include "daemon/camera/camera_operations.h"
#include "daemon/camera/packet_sender.h"

namespace qbx {
namespace {

constexpr std::uint8_t kDigitalZoomId = 0x34;
constexpr std::uint8_t kOpticalZoomId = 0xB8;

}  // namespace

void CameraOperations::set_digital_zoom(int position) {
  position = std::clamp(position, 0, kMaxDigitalZoom);
  if (motion_.digital_zoom_level.exchange(position, std::memory_order_relaxed) == position) return;
  send_command(link_, camera_setting(kDigitalZoomId),
               {0x09, 0x00, 0x00, static_cast<std::uint8_t>(position + 100), 0x00}, 3);
}

void CameraOperations::move_optical_zoom(int direction) {
  motion_.optical_zoom_direction.store(direction, std::memory_order_relaxed);
  out_line("optical zoom %d\n", direction);
  const CommandAddress zoom = camera_setting(kOpticalZoomId);
  if (direction > 0) {
    send_command(link_, zoom, {0x01, 0x48, 0x01, 0x00});
  } else if (direction < 0) {
    send_command(link_, zoom, {0x01, 0x48, 0x00, 0x00});
  } else {
    send_command(link_, zoom, {0x00, 0x48, 0x00, 0x00});
    send_command(link_, zoom, {0xFF, 0x48, 0x00, 0x00});
  }
}

}  // namespace qbx
