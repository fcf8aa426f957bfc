// Builds the daemon's camera packets from their fixed parts and sends them
// while the data link is up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <initializer_list>
#include <span>

#include "daemon/camera/camera_link.h"

namespace qbx {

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

// Sends the packet `times` times in a row, each copy only if the data link
// is up at its turn (each copy gets its own sequence number). Returns how
// many went out.
int send_command(CameraLink& link, const CommandAddress& address, std::span<const std::uint8_t> payload,
                 int times = 1);
inline int send_command(CameraLink& link, const CommandAddress& address,
                        std::initializer_list<std::uint8_t> payload, int times = 1) {
  return send_command(link, address, std::span<const std::uint8_t>(payload.begin(), payload.size()), times);
}

// Button reports: sender -> 0x09 (or another receiver), set 01, id 01 and a
// 10-byte payload: five button bytes, 0x91, three more bytes and the XOR of
// the nine before.
using ButtonPayload = std::array<std::uint8_t, 10>;
inline constexpr ButtonPayload kButtonRelease = {0x00, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x00, 0x00, 0x91};
int send_button_report(CameraLink& link, std::uint8_t sender, std::uint8_t receiver, const ButtonPayload& payload,
                       int times = 1);

}  // namespace qbx
