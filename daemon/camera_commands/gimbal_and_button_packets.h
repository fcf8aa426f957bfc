// The packet templates that the viewer camera commands share: the gimbal's
// parameter packet and the button reports of the handle.
#pragma once

#include <array>
#include <cstdint>

#include "daemon/camera/camera_link.h"
#include "daemon/camera/packet_sender.h"

namespace qbx {

// The gimbal's parameter packet (02->04, set 04, id 35) carries eight
// one-byte parameters; FF leaves one unchanged.
enum class GimbalParameter : std::uint8_t {
  SceneMode = 3,
  PitchLock = 4,
  ZoomAdjustedSmoothTrack = 5,
  RealtimeAutofocus = 6,
};
void send_gimbal_parameter(CameraLink& link, GimbalParameter parameter, std::uint8_t value);

// A button report's payload: five button bytes, 91, the mode byte, the dial
// byte, 00 and the exclusive-or of the nine bytes before it.
constexpr ButtonPayload button_payload(std::array<std::uint8_t, 5> buttons, std::uint8_t mode,
                                       std::uint8_t dial) {
  ButtonPayload payload = {buttons[0], buttons[1], buttons[2], buttons[3], buttons[4],
                           0x91,       mode,       dial,       0x00,       0x00};
  for (std::size_t i = 0; i < 9; ++i) payload[9] = static_cast<std::uint8_t>(payload[9] ^ payload[i]);
  return payload;
}

}  // namespace qbx
