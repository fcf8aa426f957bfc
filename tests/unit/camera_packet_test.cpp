#include "common/camera_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/packet_assembler.h"

namespace qbx {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::uint8_t kAbc[] = {'a', 'b', 'c'};
// The camera reset command with sequence number 0.
const Bytes kResetPacket = {0x55, 0x0E, 0x04, 0x66, 0x02, 0x01, 0x00, 0x00, 0x40, 0x02, 0x78, 0x00, 0x35, 0x58};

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

  PacketAssembler assembler_;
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

}  // namespace
}  // namespace qbx
