#include "common/packet_assembler.h"

#include <cstring>

#include "common/camera_packet.h"
#include "common/log.h"

namespace qbx {

bool PacketAssembler::append(const std::uint8_t* chunk, std::size_t n) {
  if (fill_ + n >= kCapacity) {
    log_line("buffer overflow\n");
    fill_ = 0;
    return false;
  }
  std::memcpy(buffer_ + fill_, chunk, n);
  fill_ = static_cast<std::uint16_t>(fill_ + n);
  return true;
}

PacketAssembler::ScanResult PacketAssembler::scan() const {
  const std::size_t n = fill_;
  bool incomplete_seen = false;
  std::size_t first_incomplete = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (buffer_[i] != kPacketStart) continue;
    const std::size_t length = buffer_[i + 1];
    if (i + length > n) {
      if (!incomplete_seen) first_incomplete = i;
      incomplete_seen = true;
      continue;
    }
    if (length != 0 && packet_crc_ok(buffer_ + i, length)) return {Scan::Packet, i};
    log_line("CRC wrong\n");
  }
  return incomplete_seen ? ScanResult{Scan::Incomplete, first_incomplete} : ScanResult{Scan::End, 0};
}

void PacketAssembler::keep_from(std::size_t at) {
  if (at == 0) return;
  log_line("shifting\n");
  drop_front(at);
}

void PacketAssembler::drop_front(std::size_t count) {
  std::memmove(buffer_, buffer_ + count, fill_ - count);
  fill_ = static_cast<std::uint16_t>(fill_ - count);
}

}  // namespace qbx
