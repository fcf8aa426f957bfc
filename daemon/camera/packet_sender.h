// Builds the daemon's camera packets from their fixed parts and sends them
// while the data link is up.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "daemon/camera/camera_addresses.h"
#include "daemon/camera/camera_link.h"

namespace qbx {

// Sends the packet `times` times in a row, each copy only if the data link
// is up at its turn (each copy gets its own sequence number). Returns how
// many went out.
int send_command(CameraLink& link, const CommandAddress& address, std::span<const std::uint8_t> payload,
                 int times = 1);
inline int send_command(CameraLink& link, const CommandAddress& address,
                        std::initializer_list<std::uint8_t> payload, int times = 1) {
  return send_command(link, address, std::span<const std::uint8_t>(payload.begin(), payload.size()), times);
}

// The low and high byte of a little-endian 16-bit field.
template <std::integral T>
constexpr std::uint8_t low_byte(T value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}
template <std::integral T>
constexpr std::uint8_t high_byte(T value) {
  return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Button reports: sender -> the handle (or another receiver), set 01, id 01 and a
// 10-byte payload: five button bytes, 0x91, three more bytes and the XOR of
// the nine before.
using ButtonPayload = std::array<std::uint8_t, 10>;
inline constexpr ButtonPayload kButtonRelease = {0x00, 0x00, 0x00, 0x00, 0x00, 0x91, 0x00, 0x00, 0x00, 0x91};
int send_button_report(CameraLink& link, std::uint8_t sender, std::uint8_t receiver,
                       const ButtonPayload& payload, int times = 1);

}  // namespace qbx
