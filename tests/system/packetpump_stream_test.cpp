// packetpump's camera-to-daemon path under a long camera stream: good
// packets of every length mixed with garbage, damaged packets and
// zero-length candidates, written in random cuts from single bytes to whole
// bursts; and under a storm of start bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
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

// What packetpump's standard error says about bad input. Each kind of line
// goes out a few times a second; "(N similar lines suppressed)" before a
// line tells how many of its kind were left out before it. Those left out
// after the last line of a kind are not told.
struct Complaints {
  std::size_t crc_wrong = 0;
  std::size_t shifting = 0;
  std::size_t buffer_overflows = 0;
};

// Nothing when a line is none of these.
std::optional<Complaints> complaints_in(const std::string& errors) {
  Complaints told;
  std::size_t left_out = 0;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    unsigned long long count = 0;
    char close = 0;
    if (std::sscanf(line.c_str(), "(%llu similar lines suppressed%c", &count, &close) == 2 && close == ')') {
      left_out = count;
      continue;
    }
    std::size_t* kind = line == "CRC wrong"         ? &told.crc_wrong
                        : line == "shifting"        ? &told.shifting
                        : line == "buffer overflow" ? &told.buffer_overflows
                                                    : nullptr;
    if (kind == nullptr) return std::nullopt;
    *kind += 1 + left_out;
    left_out = 0;
  }
  return told;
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

  const std::optional<Complaints> complaints = complaints_in(packetpump.errors());
  ASSERT_TRUE(complaints) << packetpump.errors();
  EXPECT_EQ(complaints->buffer_overflows, 0u);
  // Start bytes inside packets begin candidates of their own; without
  // them, every start byte begins a packet or a zero-length candidate.
  const std::size_t bad_candidates =
      GetParam().start_bytes_anywhere
          ? occurrences(stream.bytes, std::string(1, '\x55')) - stream.good_packets.size()
          : stream.damaged_packets + stream.zero_length_candidates;
  EXPECT_GT(complaints->crc_wrong, 0u);
  EXPECT_LE(complaints->crc_wrong, bad_candidates) << "each bad candidate is complained about once at most";
}

INSTANTIATE_TEST_SUITE_P(, PacketpumpStreamTest,
                         ::testing::Values(StreamCase{"StartBytesOnlyWhereCandidatesBegin", false},
                                           StreamCase{"StartBytesAnywhere", true}),
                         case_name<StreamCase>);

// A storm of start bytes: each begins a candidate of 85 bytes (0x55) that
// fails the CRC. The scan looks at each once, and says so a few times a
// second.
TEST_F(PacketpumpTest, AStormOfStartBytesHoldsTheNextPacketBackLittleAndIsToldBriefly) {
  constexpr std::size_t kStorm = 1 << 20;
  // Generous: packetpump takes well under a second for the storm.
  constexpr auto kStormTimeout = 20s;
  Process packetpump = start_connected();
  const std::string good = camera_packet("after the storm");

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(camera_.send(std::string(kStorm, '\x55') + good));
  const auto written = std::chrono::steady_clock::now();
  EXPECT_EQ(daemon_.next(kStormTimeout), good);
  const auto arrived = std::chrono::steady_clock::now();
  const auto ms = [](auto duration) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
  };
  RecordProperty("good_packet_after_storm_began_ms", ms(arrived - start));
  RecordProperty("good_packet_after_storm_written_ms", ms(arrived - written));

  const std::string errors = packetpump.errors();
  EXPECT_LT(errors.size(), 4096u) << "a few lines a second, not one per start byte";
  const std::optional<Complaints> complaints = complaints_in(errors);
  ASSERT_TRUE(complaints) << errors.substr(0, 4096);
  EXPECT_GT(complaints->crc_wrong, 0u);
  EXPECT_EQ(packetpump.output(), "using interface qbxcam0\ndata connected\ndata active\n");
}

}  // namespace
}  // namespace qbx::test
