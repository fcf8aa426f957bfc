// framepump and packetpump, the real programs, starting on a "/hud_mem" that
// is shorter than its layout: at boot the programs start together, so one may
// map the record between another's create and its resize, and a record left
// by an older run may be short. A page of the mapping beyond the record's end
// would kill the program with SIGBUS at its first look.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/shared_records.h"
#include "tests/support/sandbox.h"

namespace qbx::test {
namespace {

using namespace std::chrono_literals;

// Connecting to a camera that is not there fails within UDT's time-out.
constexpr auto kExitTimeout = 10s;

struct ShortRecordCase {
  const char* name;
  const char* program;
  std::size_t size;      // of the record before the start
  bool camera_disabled;  // byte 186, inside the short record
  std::string output;
};

void PrintTo(const ShortRecordCase& row, std::ostream* out) {
  *out << row.name;
}

// The bytes another program left: a pattern, and byte 186 as the row says.
std::string left_over(const ShortRecordCase& row) {
  std::string bytes(row.size, '\0');
  for (std::size_t i = 0; i < row.size; ++i) bytes[i] = static_cast<char>((i * 7 + 1) & 0xFF);
  if (row.size > 186) bytes[186] = row.camera_disabled ? 1 : 0;
  return bytes;
}

class ShortHudRecordTest : public ::testing::TestWithParam<ShortRecordCase> {};

TEST_P(ShortHudRecordTest, IsGrownKeepingItsBytesAndReadAsItIs) {
  const ShortRecordCase& row = GetParam();
  const std::string before = left_over(row);
  const int fd = shm_open(kHudRecordName, O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, before.data(), before.size()), static_cast<ssize_t>(before.size()));
  close(fd);

  Process pump({bin_path(row.program), "-i", "wifi0"});
  EXPECT_EQ(pump.wait_exit(kExitTimeout), 1) << pump.errors();
  EXPECT_EQ(pump.output(), row.output);
  ASSERT_EQ(shm_size(kHudRecordName), std::optional<std::size_t>(kHudRecordSize));
  SharedMapping hud(kHudRecordName);
  const std::string after(static_cast<const char*>(hud.data()), hud.size());
  EXPECT_EQ(after.substr(0, before.size()), before) << "what was there is kept";
  EXPECT_EQ(after.substr(before.size()), std::string(kHudRecordSize - before.size(), '\0'));
}

// Without the rig there is no camera: a program that got past the record
// ends with 1 when it cannot connect.
INSTANTIATE_TEST_SUITE_P(
    , ShortHudRecordTest,
    ::testing::Values(ShortRecordCase{"FramepumpOnAnEmptyRecord", "framepump", 0, false,
                                      "using interface wifi0\n"},
                      ShortRecordCase{"PacketpumpOnAnEmptyRecord", "packetpump", 0, false,
                                      "using interface wifi0\nconnection error\n"},
                      ShortRecordCase{"FramepumpSeesTheCameraDisabledInAShortRecord", "framepump", 187, true,
                                      "camera disabled\n"},
                      ShortRecordCase{"PacketpumpSeesTheCameraDisabledInAShortRecord", "packetpump", 187,
                                      true, "camera disabled\n"}),
    [](const ::testing::TestParamInfo<ShortRecordCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qbx::test
