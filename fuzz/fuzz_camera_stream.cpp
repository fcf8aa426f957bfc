// The camera's TCP byte stream as packetpump cuts it into packets, in the
// chunks that reads give. Each packet that comes out must be whole and good
// and must stand in the stream as it came, and the packets must be the ones
// a plain reading of the rule finds: the first good packet in what is
// buffered; without one, keep from the first candidate that runs past the
// data; a chunk that does not fit empties the buffer and is dropped.
//
// Input: a series of chunks (see for_each_datagram).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/camera_packet.h"
#include "common/packet_assembler.h"
#include "fuzz/daemon_rig.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

bool good_packet(const std::uint8_t* at, std::size_t length) {
  return length >= 2 && at[0] == qbx::kPacketStart && at[1] == length && qbx::camera_crc16(at, length) == 0;
}

// The same rule, read plainly: every scan from the front, every CRC in full.
class PlainAssembler {
 public:
  template <class OnPacket>
  void add(const std::uint8_t* chunk, std::size_t n, OnPacket&& on_packet) {
    if (data_.size() + n >= qbx::PacketAssembler::kCapacity) {
      data_.clear();
      return;
    }
    data_.insert(data_.end(), chunk, chunk + n);
    for (;;) {
      std::size_t first_open = data_.size();
      bool found = false;
      for (std::size_t i = 0; i + 1 < data_.size(); ++i) {
        if (data_[i] != qbx::kPacketStart) continue;
        const std::size_t length = data_[i + 1];
        if (i + length > data_.size()) {
          first_open = std::min(first_open, i);
        } else if (good_packet(&data_[i], length)) {
          on_packet(&data_[i], length);
          data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(i + length));
          found = true;
          break;
        }
      }
      if (found) continue;
      if (first_open < data_.size()) {
        data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(first_open));
      } else {
        const bool start_last = !data_.empty() && data_.back() == qbx::kPacketStart;
        data_.erase(data_.begin(), data_.end() - (start_last ? 1 : 0));
      }
      return;
    }
  }

 private:
  Bytes data_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qbx::PacketAssembler assembler;
  PlainAssembler plain;
  Bytes stream;
  std::vector<Bytes> packets;
  std::vector<Bytes> expected;
  qbx::fuzz::for_each_datagram(data, size, [&](const std::uint8_t* chunk, std::size_t n) {
    stream.insert(stream.end(), chunk, chunk + n);
    assembler.add(chunk, n, [&](const std::uint8_t* packet, std::size_t length) {
      require(good_packet(packet, length));
      packets.emplace_back(packet, packet + length);
      return true;
    });
    require(assembler.buffered() < qbx::PacketAssembler::kCapacity);
    plain.add(chunk, n, [&](const std::uint8_t* packet, std::size_t length) {
      expected.emplace_back(packet, packet + length);
    });
  });
  require(packets == expected);
  // In the stream, in order, none overlapping the one before.
  auto from = stream.begin();
  for (const Bytes& packet : packets) {
    from = std::search(from, stream.end(), packet.begin(), packet.end());
    require(from != stream.end());
    from += static_cast<std::ptrdiff_t>(packet.size());
  }
  return 0;
}
