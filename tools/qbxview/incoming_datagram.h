// What a datagram from the box is: the one-byte registration reply, a viewer
// frame, or something the tool ignores.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

namespace qbx::qbxview {

struct RegistrationReply {};

struct ReceivedFrame {
  std::uint8_t channel = 0;
  std::uint32_t sequence = 0;
  std::span<const std::uint8_t> payload;
};

struct IgnoredDatagram {
  const char* reason;
};

using IncomingDatagram = std::variant<RegistrationReply, ReceivedFrame, IgnoredDatagram>;

IncomingDatagram classify_datagram(std::span<const std::uint8_t> bytes);

}  // namespace qbx::qbxview
