#include "common/camera_packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/packet_assembler.h"
#include "tests/support/fake_clock.h"

namespace qbx {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::uint8_t kAbc[] = {'a', 'b', 'c'};
// The camera reset command with sequence number 0.
const Bytes kResetPacket = {0x55, 0x0E, 0x04, 0x66, 0x02, 0x01, 0x00,
                            0x00, 0x40, 0x02, 0x78, 0x00, 0x35, 0x58};

Bytes packet(std::uint8_t length, std::uint8_t sequence = 0, std::uint8_t fill = 0xA5) {
  Bytes bytes(length, fill);
  const auto header = packet_header(length);
  std::copy(header.begin(), header.end(), bytes.begin());
  seal_packet(bytes.data(), length, sequence);
  return bytes;
}

TEST(CameraCrc, MatchesTheKnownValues) {
  EXPECT_EQ(camera_crc8(kAbc, 3), 0xD7);
  EXPECT_EQ(camera_crc16(kAbc, 3), 0x865A);
  EXPECT_EQ(camera_crc16(kAbc, 0), 0x3692);
  EXPECT_EQ(detail::kCrc16Table[1], 0x1189);
  EXPECT_EQ(detail::kCrc16Table[2], 0x2312);
  EXPECT_EQ(detail::kCrc16Table[3], 0x329B);
  EXPECT_EQ(camera_crc16(kResetPacket.data(), kResetPacket.size()), 0) << "a whole packet checks to 0";
}

TEST(CameraCrc, FixedHeadersCarryTheirCheckByte) {
  const std::pair<std::uint8_t, std::uint8_t> checks[] = {{13, 0x33}, {14, 0x66}, {15, 0xA2}, {16, 0x56},
                                                          {17, 0x92}, {18, 0xC7}, {19, 0x03}, {20, 0x6D},
                                                          {21, 0xA9}, {23, 0x38}, {28, 0x1B}};
  for (const auto& [length, check] : checks) {
    EXPECT_EQ(packet_header(length), (std::array<std::uint8_t, 4>{0x55, length, 0x04, check})) << int{length};
  }
}

TEST(CameraCrc, SealingTheResetCommandGivesItsKnownBytes) {
  Bytes reset = {0x55, 0x0E, 0x04, 0x66, 0x02, 0x01, 0xEE, 0xEE, 0x40, 0x02, 0x78, 0x00, 0xEE, 0xEE};
  seal_packet(reset.data(), reset.size(), 0);
  EXPECT_EQ(reset, kResetPacket);
}

class AssemblerTest : public ::testing::Test {
 protected:
  void add(const Bytes& chunk) {
    assembler_.add(chunk.data(), chunk.size(), [&](const std::uint8_t* p, std::size_t n) {
      packets_.emplace_back(p, p + n);
      return true;
    });
  }
  std::string errors_of(const std::vector<Bytes>& chunks) {
    testing::internal::CaptureStderr();
    for (const auto& chunk : chunks) add(chunk);
    return testing::internal::GetCapturedStderr();
  }

  test::FakeClock clock_;  // stands still: at most 5 lines of each kind
  PacketAssembler assembler_{&clock_};
  std::vector<Bytes> packets_;
};

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST_F(AssemblerTest, TakesEveryPacketOfOneReadInOrder) {
  const Bytes a = packet(13, 1), b = packet(20, 2), c = packet(255, 3);
  add(join({{0x01, 0x02}, a, b, {0xFF}, c}));
  EXPECT_EQ(packets_, (std::vector<Bytes>{a, b, c}));
  EXPECT_EQ(assembler_.buffered(), 0u);
}

TEST_F(AssemblerTest, APacketSplitOverTwoReadsLeavesAfterTheSecond) {
  const Bytes p = packet(30);
  add(Bytes(p.begin(), p.begin() + 7));
  EXPECT_TRUE(packets_.empty());
  add(Bytes(p.begin() + 7, p.end()));
  EXPECT_EQ(packets_, std::vector<Bytes>{p});
}

TEST_F(AssemblerTest, SkipsDamagedCandidatesWithOneComplaintEach) {
  Bytes damaged = packet(16);
  damaged[12] ^= 0x01;
  const Bytes zero_length = {0x55, 0x00};
  const Bytes good = packet(14);
  const std::string errors = errors_of({join({damaged, zero_length, good})});
  EXPECT_EQ(packets_, std::vector<Bytes>{good});
  EXPECT_EQ(errors, "CRC wrong\nCRC wrong\n");
}

TEST_F(AssemblerTest, AnIncompleteCandidateAtTheFrontStaysAndOneBehindIsShifted) {
  const Bytes p = packet(40);
  EXPECT_EQ(errors_of({Bytes(p.begin(), p.begin() + 10)}), "");
  EXPECT_EQ(assembler_.buffered(), 10u) << "stays in place";
  add(Bytes(p.begin() + 10, p.end()));
  ASSERT_EQ(packets_.size(), 1u);

  const Bytes q = packet(50);
  EXPECT_EQ(errors_of({join({{0x10, 0x20, 0x30}, Bytes(q.begin(), q.begin() + 20)})}), "shifting\n");
  EXPECT_EQ(assembler_.buffered(), 20u);
  add(Bytes(q.begin() + 20, q.end()));
  EXPECT_EQ(packets_.back(), q);
}

TEST_F(AssemblerTest, AFalseStartDoesNotHideAGoodPacketBehindIt) {
  const Bytes good = packet(13);
  add(join({{0x55, 0xF0, 0x00}, good}));  // claims 240 bytes
  EXPECT_EQ(packets_, std::vector<Bytes>{good});
}

TEST_F(AssemblerTest, AStartByteInTheLastPlaceIsKept) {
  const Bytes p = packet(13);
  add(join({{0x00, 0x01}, {0x55}}));
  EXPECT_EQ(assembler_.buffered(), 1u);
  add(Bytes(p.begin() + 1, p.end()));
  EXPECT_EQ(packets_, std::vector<Bytes>{p});
}

TEST_F(AssemblerTest, AChunkThatDoesNotFitEmptiesTheBuffer) {
  const Bytes p = packet(60);
  add(Bytes(p.begin(), p.begin() + 5));
  EXPECT_EQ(errors_of({Bytes(PacketAssembler::kCapacity - 5, 0x00)}), "buffer overflow\n");
  EXPECT_EQ(assembler_.buffered(), 0u);
  add(Bytes(PacketAssembler::kCapacity - 1, 0x00));
  EXPECT_TRUE(packets_.empty());
}

TEST_F(AssemblerTest, StopsWhenTheReceiverSaysSo) {
  const Bytes a = packet(13, 1), b = packet(13, 2);
  const Bytes both = join({a, b});
  int calls = 0;
  assembler_.add(both.data(), both.size(), [&](const std::uint8_t*, std::size_t) { return ++calls < 1; });
  EXPECT_EQ(calls, 1);
}

// ---------------------------------------------------------------------------
// Hostile streams

// The assembler as it first was: every scan starts again at the front, and
// each candidate's CRC-16 is run over all its bytes. Slow on a stream of
// start bytes, plainly right otherwise; the assembler must take the same
// packets and keep the same bytes.
class RescanningAssembler {
 public:
  std::vector<Bytes> add(const Bytes& chunk) {
    std::vector<Bytes> taken;
    if (data_.size() + chunk.size() >= PacketAssembler::kCapacity) {
      data_.clear();
      return taken;
    }
    data_.insert(data_.end(), chunk.begin(), chunk.end());
    for (;;) {
      std::optional<std::size_t> first_open;
      std::optional<std::size_t> good;
      for (std::size_t i = 0; i + 1 < data_.size() && !good; ++i) {
        if (data_[i] != kPacketStart) continue;
        const std::size_t length = data_[i + 1];
        if (i + length > data_.size()) {
          if (!first_open) first_open = i;
        } else if (packet_crc_ok(data_.data() + i, length)) {
          good = i;
        }
      }
      if (good) {
        const auto from = data_.begin() + static_cast<std::ptrdiff_t>(*good);
        const auto to = from + data_[*good + 1];
        taken.emplace_back(from, to);
        data_.erase(data_.begin(), to);
      } else {
        const bool keep_last = !data_.empty() && data_.back() == kPacketStart;
        const std::size_t drop = first_open ? *first_open : data_.size() - (keep_last ? 1 : 0);
        data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(drop));
        return taken;
      }
    }
  }
  std::size_t buffered() const { return data_.size(); }

 private:
  Bytes data_;
};

// A camera stream with all that a hostile network can put into it: good
// packets of every length a CRC can seal (4 to 255, start bytes anywhere),
// damaged ones, runs of start bytes, false starts, zero-length candidates
// and garbage.
Bytes hostile_stream(std::mt19937& random, std::size_t size) {
  const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  const auto any_bytes = [&](std::size_t n) {
    Bytes bytes(n);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(below(4) == 0 ? kPacketStart : below(256));
    return bytes;
  };
  const auto good = [&] {
    Bytes bytes = any_bytes(4 + below(252));
    bytes[0] = kPacketStart;
    bytes[1] = static_cast<std::uint8_t>(bytes.size());
    const std::uint16_t crc = camera_crc16(bytes.data(), bytes.size() - 2);
    bytes[bytes.size() - 2] = static_cast<std::uint8_t>(crc);
    bytes[bytes.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
    return bytes;
  };
  Bytes stream;
  while (stream.size() < size) {
    Bytes piece;
    switch (below(6)) {
      case 0:
      case 1: piece = good(); break;
      case 2:
        piece = good();
        piece[2 + below(static_cast<std::uint32_t>(piece.size() - 2))] ^=
            static_cast<std::uint8_t>(1 + below(255));
        break;
      case 3: piece = Bytes(1 + below(400), kPacketStart); break;
      case 4: piece = {kPacketStart, static_cast<std::uint8_t>(below(256))}; break;
      default: piece = any_bytes(1 + below(60)); break;
    }
    stream.insert(stream.end(), piece.begin(), piece.end());
  }
  return stream;
}

TEST(AssemblerOnHostileStreams, TakesTheSamePacketsAndKeepsTheSameBytesAsAFullRescan) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    const Bytes stream = hostile_stream(random, 20000);
    test::FakeClock clock;
    PacketAssembler assembler(&clock);
    RescanningAssembler model;
    std::size_t taken = 0;
    testing::internal::CaptureStderr();
    for (std::size_t at = 0; at < stream.size();) {
      // Reads of 1 byte to a few hundred, now and then one that overflows.
      const std::size_t cut = random() % 20 == 0 ? 700 + random() % 300 : 1 + random() % 300;
      const Bytes chunk(stream.begin() + static_cast<std::ptrdiff_t>(at),
                        stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + cut)));
      at += chunk.size();
      std::vector<Bytes> packets;
      assembler.add(chunk.data(), chunk.size(), [&](const std::uint8_t* p, std::size_t n) {
        packets.emplace_back(p, p + n);
        return true;
      });
      const std::vector<Bytes> expected = model.add(chunk);
      ASSERT_EQ(packets, expected) << "read ending at byte " << at;
      ASSERT_EQ(assembler.buffered(), model.buffered()) << "read ending at byte " << at;
      taken += packets.size();
    }
    testing::internal::GetCapturedStderr();
    EXPECT_GT(taken, 20u) << "packets get through";
  }
}

// With no limit on the lines: one "CRC wrong" for each candidate that was
// complete and bad, however many reads it took to complete the candidates
// before it.
TEST(AssemblerOnHostileStreams, LooksAtEachCandidateOnce) {
  const auto storm = [](std::initializer_list<std::uint8_t> head, std::size_t size) {
    Bytes bytes(head);
    bytes.resize(size, kPacketStart);
    return bytes;
  };
  const struct {
    const char* name;
    Bytes stream;
    std::size_t read_size;
  } cases[] = {
      {"start bytes in reads of 200", storm({}, 4000), 200},
      {"start bytes in reads of 1", storm({}, 1000), 1},
      {"behind a false start that claims 255 bytes", storm({0x55, 0xFF}, 4000), 200},
      {"behind a false start, in reads of 7", storm({0x55, 0xFF}, 1000), 7},
      {"start bytes and lengths of 255", storm({0x55, 0xFF, 0x55, 0xFF, 0x55, 0xFF}, 3000), 100},
  };
  for (const auto& c : cases) {
    const Bytes& stream = c.stream;
    std::size_t complete_candidates = 0;
    for (std::size_t at = 0; at + 1 < stream.size(); ++at) {
      if (stream[at] != kPacketStart || at + stream[at + 1] > stream.size()) continue;
      ASSERT_FALSE(packet_crc_ok(stream.data() + at, stream[at + 1])) << c.name << ": a packet by chance";
      ++complete_candidates;
    }
    test::FakeClock clock;
    PacketAssembler assembler(&clock, 1'000'000'000);
    testing::internal::CaptureStderr();
    for (std::size_t at = 0; at < stream.size(); at += c.read_size) {
      const std::size_t n = std::min(c.read_size, stream.size() - at);
      assembler.add(stream.data() + at, n, [](const std::uint8_t*, std::size_t) { return true; });
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    std::size_t complaints = 0;
    for (auto at = errors.find("CRC wrong\n"); at != std::string::npos;
         at = errors.find("CRC wrong\n", at + 1)) {
      ++complaints;
    }
    EXPECT_EQ(complaints, complete_candidates) << c.name;
  }
}

TEST(AssemblerOnHostileStreams, WritesAFewComplaintsASecondAndThenTheirCount) {
  const auto times = [](const std::string& line, int n) {
    std::string lines;
    for (int i = 0; i < n; ++i) lines += line;
    return lines;
  };
  test::FakeClock clock;
  PacketAssembler assembler(&clock);
  const Bytes read(200, kPacketStart);
  const auto take = [&] {
    assembler.add(read.data(), read.size(), [](const std::uint8_t*, std::size_t) { return true; });
  };

  // Each read finds bad every candidate that it completes (116 in the
  // first, 200 in each after) and shifts the open ones to the front.
  testing::internal::CaptureStderr();
  for (int i = 0; i < 5; ++i) take();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), times("CRC wrong\n", 5) + times("shifting\n", 5));

  // The next second: 916 bad candidates in 1000 bytes, 5 of them written.
  clock.advance(1000);
  testing::internal::CaptureStderr();
  take();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "(911 similar lines suppressed)\n" + times("CRC wrong\n", 5) + "shifting\n");
}

}  // namespace
}  // namespace qbx
