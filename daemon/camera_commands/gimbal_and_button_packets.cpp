#include "daemon/camera_commands/gimbal_and_button_packets.h"

namespace qbx {

void send_gimbal_parameter(CameraLink& link, GimbalParameter parameter, std::uint8_t value) {
  std::array<std::uint8_t, 8> payload;
  payload.fill(0xFF);
  payload[static_cast<std::size_t>(parameter)] = value;
  send_command(link, {kDaemonUnit, kGimbalUnit, kGimbalSet, 0x35}, payload);
}

}  // namespace qbx
