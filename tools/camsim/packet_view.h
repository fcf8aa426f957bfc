// Read access to one camera packet as it came off the wire. The packet's
// length is taken from the bytes it was cut with, so the fields read here
// never reach past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/camera_packet.h"

namespace qbx::camsim {

class PacketView {
 public:
  // `bytes` holds one whole packet, at least kPacketOverhead bytes.
  explicit PacketView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t sender() const { return bytes_[4]; }
  std::uint8_t receiver() const { return bytes_[5]; }
  std::uint16_t sequence() const { return static_cast<std::uint16_t>(bytes_[6] | bytes_[7] << 8); }
  std::uint8_t type() const { return bytes_[8]; }
  std::uint8_t command_set() const { return bytes_[9]; }
  std::uint8_t command_id() const { return bytes_[10]; }
  std::span<const std::uint8_t> payload() const {
    return bytes_.subspan(kPacketHeaderSize, bytes_.size() - kPacketOverhead);
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace qbx::camsim
