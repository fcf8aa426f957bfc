// Where a camera packet goes: the devices on the camera's bus, the command
// sets the daemon uses, and the address bytes of a packet.
#pragma once

#include <cstdint>

namespace qbx {

// The daemon sends as 0x02; 0x01 takes the camera's settings and capture
// commands, 0x04 the gimbal's, 0x07 the Wi-Fi and storage ones, 0x09 (the
// handle) the button, position and power commands. A few packets carry the
// handle as their sender.
inline constexpr std::uint8_t kDaemonUnit = 0x02;
inline constexpr std::uint8_t kCameraUnit = 0x01;
inline constexpr std::uint8_t kGimbalUnit = 0x04;
inline constexpr std::uint8_t kWirelessUnit = 0x07;
inline constexpr std::uint8_t kHandleUnit = 0x09;

inline constexpr std::uint8_t kButtonSet = 0x01;
inline constexpr std::uint8_t kCameraSettingsSet = 0x02;
inline constexpr std::uint8_t kGimbalSet = 0x04;
inline constexpr std::uint8_t kPowerSet = 0x09;

inline constexpr std::uint8_t kButtonId = 0x01;

// The command type of every packet of the camera operations and the gimbal
// commands; a few fixed templates of the viewer commands use other types.
inline constexpr std::uint8_t kCommandType = 0x40;

// Sender, receiver, command set, command id and command type of a packet.
struct CommandAddress {
  std::uint8_t sender;
  std::uint8_t receiver;
  std::uint8_t set;
  std::uint8_t id;
  std::uint8_t type = kCommandType;
};

// One of the camera's settings: 02->01, set 02 and the setting's id.
constexpr CommandAddress camera_setting(std::uint8_t id) {
  return {kDaemonUnit, kCameraUnit, kCameraSettingsSet, id};
}

}  // namespace qbx
