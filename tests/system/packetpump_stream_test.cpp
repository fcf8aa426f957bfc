// packetpump's camera-to-daemon path under a long camera stream: good
// packets of every length mixed with garbage, damaged packets and
// zero-length candidates, written in random cuts from single bytes to whole
// bursts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/camera_packet.h"
#include "tests/system/packetpump_fixture.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;

struct CameraStream {
  std::string bytes;
  std::vector<std::string> good_packets;  // in stream order
  std::vector<std::size_t> good_starts;   // ascending
  std::size_t damaged_packets = 0;
  std::size_t zero_length_candidates = 0;
};

// Writes a camera stream at random. With `start_bytes_anywhere`, packets
// may hold the start byte in any field; without, it stands only where a
// packet or a zero-length candidate begins.
class StreamWriter {
 public:
  StreamWriter(unsigned seed, bool start_bytes_anywhere) : random_(seed), anywhere_(start_bytes_anywhere) {}

  CameraStream write(std::size_t good_count) {
    CameraStream stream;
    while (stream.good_packets.size() < good_count) write_burst(stream);
    return stream;
  }

 private:
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }
  char any_byte() { return static_cast<char>(below(256)); }

  bool allowed(const std::string& packet) const {
    return anywhere_ || packet.find(static_cast<char>(kPacketStart), 1) == std::string::npos;
  }

  std::string good_packet() {
    for (;;) {
      std::string payload(below(kMaxPacketSize - kPacketOverhead + 1), '\0');
      std::generate(payload.begin(), payload.end(), [&] { return any_byte(); });
      std::string packet = camera_packet(payload, static_cast<std::uint8_t>(below(256)));
      if (allowed(packet)) return packet;
    }
  }

  // One bit flipped behind the length byte: the CRC-16 catches every such
  // change.
  std::string damaged_packet() {
    for (;;) {
      std::string packet = good_packet();
      const std::size_t at = 2 + below(static_cast<std::uint32_t>(packet.size() - 2));
      packet[at] = static_cast<char>(packet[at] ^ (1 << below(8)));
      if (allowed(packet)) return packet;
    }
  }

  std::string garbage() {
    std::string bytes(1 + below(40), '\0');
    std::generate(bytes.begin(), bytes.end(), [&] {
      const char byte = any_byte();
      return byte == static_cast<char>(kPacketStart) ? '\0' : byte;
    });
    return bytes;
  }

  void write_burst(CameraStream& stream) {
    for (std::uint32_t n = 1 + below(8); n > 0; --n) {
      const std::uint32_t kind = below(100);
      if (kind < 75) {
        stream.good_starts.push_back(stream.bytes.size());
        stream.good_packets.push_back(good_packet());
        stream.bytes += stream.good_packets.back();
      } else if (kind < 85) {
        stream.bytes += damaged_packet();
        ++stream.damaged_packets;
      } else if (kind < 95) {
        stream.bytes += garbage();
      } else {
        stream.bytes += std::string("\x55\x00", 2);
        ++stream.zero_length_candidates;
      }
    }
  }

  std::mt19937 random_;
  bool anywhere_;
};

// A start byte that begins no good packet must not begin a byte run that
// passes the CRC either: the stream would then really hold a packet there.
// That happens about once in 65536 such runs; a stream that has one is not
// used.
bool holds_chance_packets(const CameraStream& stream) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.bytes.data());
  const std::size_t size = stream.bytes.size();
  for (std::size_t at = 0; at + 1 < size; ++at) {
    if (bytes[at] != kPacketStart ||
        std::binary_search(stream.good_starts.begin(), stream.good_starts.end(), at)) {
      continue;
    }
    const std::size_t length = bytes[at + 1];
    if (at + length <= size && packet_crc_ok(bytes + at, length)) return true;
  }
  return false;
}

CameraStream stream_of(std::size_t good_count, bool start_bytes_anywhere, unsigned seed) {
  for (;; ++seed) {
    CameraStream stream = StreamWriter(seed, start_bytes_anywhere).write(good_count);
    // The last good packet tells the test that everything has gone through.
    stream.good_starts.push_back(stream.bytes.size());
    stream.good_packets.push_back(camera_packet("the end"));
    stream.bytes += stream.good_packets.back();
    if (!holds_chance_packets(stream)) return stream;
  }
}

// Writes the stream in cuts of 1 byte up to a few bursts, now and then with
// a short pause so that reads also end inside packets.
void send_in_random_cuts(ScriptedCamera& camera, const std::string& bytes, unsigned seed) {
  std::mt19937 random(seed);
  for (std::size_t at = 0; at < bytes.size();) {
    const auto kind = random() % 10;
    const std::size_t cut = 1 + random() % (kind < 4 ? 16 : kind < 8 ? 300 : 2000);
    const std::size_t n = std::min(cut, bytes.size() - at);
    ASSERT_TRUE(camera.send(std::string_view(bytes).substr(at, n))) << "at byte " << at;
    at += n;
    if (random() % 10 == 0) std::this_thread::sleep_for(1ms);
  }
}

struct StreamCase {
  const char* name;
  bool start_bytes_anywhere;
};

void PrintTo(const StreamCase& row, std::ostream* out) {
  *out << row.name;
}

class PacketpumpStreamTest : public PacketpumpTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(PacketpumpStreamTest, EveryGoodPacketOfALongCutStreamArrivesOnceAndInOrder) {
  const CameraStream stream = stream_of(10000, GetParam().start_bytes_anywhere, 20240611);
  Process packetpump = start_connected();

  std::vector<std::string> datagrams;
  std::thread daemon_side([&] {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (datagrams.size() < stream.good_packets.size() && std::chrono::steady_clock::now() < deadline) {
      if (auto datagram = daemon_.next(100ms)) datagrams.push_back(std::move(*datagram));
    }
  });
  send_in_random_cuts(camera_, stream.bytes, 7);
  daemon_side.join();

  EXPECT_EQ(datagrams.size(), stream.good_packets.size());
  const auto differs = std::mismatch(datagrams.begin(), datagrams.end(), stream.good_packets.begin(),
                                     stream.good_packets.end())
                           .first;
  EXPECT_TRUE(differs == datagrams.end())
      << "datagram " << (differs - datagrams.begin()) << " is not the next good packet";
  EXPECT_EQ(daemon_.next(0ms), std::nullopt) << "nothing more";
  // Once the stream has ended, the watchdog may end packetpump.
  EXPECT_EQ(packetpump.output(), "using interface qbxcam0\ndata connected\ndata active\n");

  const std::string errors = packetpump.errors();
  EXPECT_EQ(errors.find("buffer overflow\n"), std::string::npos);
  const std::size_t reports = occurrences(errors, "CRC wrong\n");
  const std::size_t bad_candidates = stream.damaged_packets + stream.zero_length_candidates;
  if (GetParam().start_bytes_anywhere) {
    // Start bytes inside packets begin candidates of their own, and some
    // are scanned again after a shift.
    EXPECT_GE(reports, bad_candidates);
  } else {
    // Every start byte begins a packet or a zero-length candidate, and none
    // lies inside another: an incomplete candidate reaches to the end of
    // the data, so nothing behind it is scanned twice.
    EXPECT_EQ(reports, bad_candidates);
  }
}

INSTANTIATE_TEST_SUITE_P(, PacketpumpStreamTest,
                         ::testing::Values(StreamCase{"StartBytesOnlyWhereCandidatesBegin", false},
                                           StreamCase{"StartBytesAnywhere", true}),
                         case_name<StreamCase>);

}  // namespace
}  // namespace qbx::test
