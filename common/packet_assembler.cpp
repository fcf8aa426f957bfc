#include "common/packet_assembler.h"

#include <array>
#include <cstring>

#include "common/camera_packet.h"

namespace qbx {
namespace {

// The CRC-16's start value: its result over no bytes.
constexpr std::uint16_t kCrcStart = camera_crc16(nullptr, 0);

constexpr std::uint16_t crc_step(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(detail::kCrc16Table[(crc ^ byte) & 0xFF] ^ (crc >> 8));
}

// Without a start value and a final XOR the CRC-16 is linear: running the
// register from r over bytes d gives zero_run(|d|, r) ^ (the run from 0 over
// d), where zero_run(n, r) is the run from r over n zero bytes. So with
// crc_[k] the register before byte k, run on from any value,
//   camera_crc16(bytes a..b-1) = crc_[b] ^ zero_run(b - a, crc_[a] ^ kCrcStart).
// zero_run(n, .) is linear too: kZeroRuns[n][bit] is its value for 1 << bit.
using ZeroRunColumns = std::array<std::uint16_t, 16>;

constexpr std::array<ZeroRunColumns, kMaxPacketSize + 1> make_zero_runs() {
  std::array<ZeroRunColumns, kMaxPacketSize + 1> runs{};
  for (std::size_t bit = 0; bit < 16; ++bit) runs[0][bit] = static_cast<std::uint16_t>(1u << bit);
  for (std::size_t n = 1; n <= kMaxPacketSize; ++n) {
    for (std::size_t bit = 0; bit < 16; ++bit) runs[n][bit] = crc_step(runs[n - 1][bit], 0);
  }
  return runs;
}
constexpr auto kZeroRuns = make_zero_runs();

std::uint16_t zero_run(std::size_t n, std::uint16_t crc) {
  const ZeroRunColumns& columns = kZeroRuns[n];
  std::uint16_t result = 0;
  for (std::size_t bit = 0; bit < 16; ++bit) {
    const unsigned crc_bit = (static_cast<unsigned>(crc) >> bit) & 1u;
    const auto mask = static_cast<std::uint16_t>(0u - crc_bit);
    result = static_cast<std::uint16_t>(result ^ (columns[bit] & mask));
  }
  return result;
}

}  // namespace

bool PacketAssembler::append(const std::uint8_t* chunk, std::size_t n) {
  if (fill_ + n >= kCapacity) {
    log_line(overflow_log_, "buffer overflow\n");
    fill_ = 0;
    front_ = 0;
    scanned_ = 0;
    scanned_fill_ = 0;
    return false;
  }
  if (front_ + fill_ + n > kCapacity) {
    // Dropped bytes only move the front; the kept ones move back once the
    // end is reached, after at least several hundred bytes taken in.
    std::memmove(buffer_, buffer_ + front_, fill_);
    std::memmove(crc_, crc_ + front_, (fill_ + 1u) * sizeof crc_[0]);
    front_ = 0;
  }
  std::uint8_t* const end = buffer_ + front_ + fill_;
  std::uint16_t* const crc = crc_ + front_ + fill_;
  std::memcpy(end, chunk, n);
  for (std::size_t i = 0; i < n; ++i) crc[i + 1] = crc_step(crc[i], chunk[i]);
  fill_ = static_cast<std::uint16_t>(fill_ + n);
  return true;
}

PacketAssembler::ScanResult PacketAssembler::scan() {
  const std::uint8_t* const data = buffer_ + front_;
  const std::size_t n = fill_;
  bool open_seen = false;
  std::size_t first_open = 0;
  const auto note_open = [&](std::size_t at) {
    if (!open_seen) first_open = at;
    open_seen = true;
  };
  // Start bytes the last scan looked at: only the candidates that ran past
  // the data then are looked at again. They all lie within one packet
  // length of the front, since the bytes before the first of them are gone.
  for (std::size_t i = 0; i < scanned_; ++i) {
    if (data[i] != kPacketStart) continue;
    const std::size_t end = i + data[i + 1];
    if (end <= scanned_fill_) continue;  // found bad then
    if (end > n) {
      note_open(i);
    } else if (check_candidate(i, end - i)) {
      return {Scan::Packet, i};
    }
  }
  // Start bytes not looked at yet; the last byte cannot tell a length.
  for (std::size_t i = scanned_; i + 1 < n; ++i) {
    if (data[i] != kPacketStart) continue;
    const std::size_t length = data[i + 1];
    if (i + length > n) {
      note_open(i);
    } else if (check_candidate(i, length)) {
      return {Scan::Packet, i};
    }
  }
  if (n > 1u) scanned_ = static_cast<std::uint16_t>(n - 1);
  scanned_fill_ = static_cast<std::uint16_t>(n);
  return open_seen ? ScanResult{Scan::Incomplete, first_open} : ScanResult{Scan::End, 0};
}

bool PacketAssembler::check_candidate(std::size_t at, std::size_t length) {
  const std::uint16_t* const crc = crc_ + front_ + at;
  // The CRC-16 over the whole candidate, its own CRC bytes included, is 0.
  const auto start = static_cast<std::uint16_t>(crc[0] ^ kCrcStart);
  const auto crc_over_candidate = static_cast<std::uint16_t>(crc[length] ^ zero_run(length, start));
  if (length >= 2 && crc_over_candidate == 0) return true;
  log_line(crc_wrong_log_, "CRC wrong\n");
  return false;
}

void PacketAssembler::keep_from(std::size_t at) {
  if (at == 0) return;
  log_line(shifting_log_, "shifting\n");
  drop_front(at);
}

void PacketAssembler::drop_front(std::size_t count) {
  front_ = static_cast<std::uint16_t>(front_ + count);
  fill_ = static_cast<std::uint16_t>(fill_ - count);
  scanned_ = static_cast<std::uint16_t>(scanned_ > count ? scanned_ - count : 0);
  scanned_fill_ = static_cast<std::uint16_t>(scanned_fill_ > count ? scanned_fill_ - count : 0);
  if (fill_ == 0) front_ = 0;
}

}  // namespace qbx
