#include "tools/camsim/box_packet_reader.h"

#include <algorithm>
#include <cstring>

namespace qbx::camsim {
namespace {

constexpr std::size_t kHeaderCheckBytes = 4;

bool header_is_right(const std::uint8_t* at) {
  return at[0] == kPacketStart && at[1] >= kPacketOverhead && camera_crc8(at, 3) == at[3];
}

}  // namespace

std::size_t BoxPacketReader::append(std::span<const std::uint8_t> chunk) {
  const std::size_t taken = std::min(chunk.size(), buffer_.size() - fill_);
  std::memcpy(buffer_.data() + fill_, chunk.data(), taken);
  fill_ += taken;
  return taken;
}

std::optional<BoxPacketReader::Found> BoxPacketReader::packet_at_front() {
  std::size_t start = 0;
  while (start + kHeaderCheckBytes <= fill_ && !header_is_right(buffer_.data() + start)) ++start;
  // Bytes that cannot begin a packet go; a partial header waits at the front.
  drop_front(std::min(start, fill_ - std::min(fill_, kHeaderCheckBytes - 1)));
  if (fill_ < kHeaderCheckBytes || !header_is_right(buffer_.data())) return std::nullopt;
  const std::size_t length = buffer_[1];
  if (fill_ < length) return std::nullopt;
  return Found{packet_crc_ok(buffer_.data(), length) ? PacketCheck::Good : PacketCheck::BadCrc, length};
}

void BoxPacketReader::drop_front(std::size_t count) {
  std::memmove(buffer_.data(), buffer_.data() + count, fill_ - count);
  fill_ -= count;
}

}  // namespace qbx::camsim
