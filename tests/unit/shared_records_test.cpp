#include "common/shared_records.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/sandbox.h"

namespace qbx {
namespace {

void create_shm(const char* name, off_t size) {
  const int fd = shm_open(name, O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

mode_t shm_mode(const char* name) {
  struct stat info {};
  const int fd = shm_open(name, O_RDONLY, 0);
  fstat(fd, &info);
  close(fd);
  return info.st_mode & 0777;
}

TEST(SharedRecords, AreCreatedWithTheirSizeAndMode0600) {
  ASSERT_NE(open_hud_record(), nullptr);
  ASSERT_NE(open_config_record(), nullptr);
  EXPECT_EQ(test::shm_size(kHudRecordName), std::optional<std::size_t>(kHudRecordSize));
  EXPECT_EQ(test::shm_size(kConfigRecordName), std::optional<std::size_t>(kConfigRecordSize));
  EXPECT_EQ(shm_mode(kHudRecordName), 0600u);
  EXPECT_EQ(shm_mode(kConfigRecordName), 0600u);
}

TEST(SharedRecords, AnExistingHudRecordKeepsItsSize) {
  create_shm(kHudRecordName, 8192);
  ASSERT_NE(open_hud_record(), nullptr);
  EXPECT_EQ(test::shm_size(kHudRecordName), std::optional<std::size_t>(8192));
}

TEST(SharedRecords, AnExistingConfigRecordIsSetToItsSize) {
  create_shm(kConfigRecordName, 100);
  ASSERT_NE(open_config_record(), nullptr);
  EXPECT_EQ(test::shm_size(kConfigRecordName), std::optional<std::size_t>(kConfigRecordSize));
}

// What another program left in a record: `size` bytes of a pattern.
std::string left_over_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 1) & 0xFF);
  return bytes;
}

void create_shm_holding(const char* name, const std::string& bytes) {
  const int fd = shm_open(name, O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Where `after` first differs from `expected`, or nothing when they are equal.
std::optional<std::size_t> first_difference(const std::string& after, const std::string& expected) {
  const auto at = std::mismatch(after.begin(), after.end(), expected.begin(), expected.end()).first;
  if (at == after.end() && after.size() == expected.size()) return std::nullopt;
  return static_cast<std::size_t>(at - after.begin());
}

// At boot one program may map a record that another has created and not sized
// yet; a record left by an older run may be short too. Touching a page of the
// mapping beyond the record's end would end the program with SIGBUS. The
// daemon, the only writer of "/config_mem", also cuts a long one back to its
// layout; "/hud_mem" keeps a longer size, since others may be attached to it.
TEST(SharedRecords, EachRecordIsSizedOnOpenKeepingTheBytesWithinItsSize) {
  struct Case {
    const char* name;
    const char* record;
    std::size_t layout;
    void* (*open)();
    std::optional<std::size_t> existing;  // nothing: the record is missing
    std::size_t size_after;
  };
  const auto hud = []() -> void* { return open_hud_record(); };
  const auto config = []() -> void* { return open_config_record(); };
  const Case cases[] = {
      {"missing hud record", kHudRecordName, kHudRecordSize, hud, std::nullopt, kHudRecordSize},
      {"empty hud record", kHudRecordName, kHudRecordSize, hud, 0, kHudRecordSize},
      {"short hud record", kHudRecordName, kHudRecordSize, hud, 187, kHudRecordSize},
      {"exact hud record", kHudRecordName, kHudRecordSize, hud, kHudRecordSize, kHudRecordSize},
      {"long hud record", kHudRecordName, kHudRecordSize, hud, 8192, 8192},
      {"missing config record", kConfigRecordName, kConfigRecordSize, config, std::nullopt,
       kConfigRecordSize},
      {"empty config record", kConfigRecordName, kConfigRecordSize, config, 0, kConfigRecordSize},
      {"short config record", kConfigRecordName, kConfigRecordSize, config, 3999, kConfigRecordSize},
      {"exact config record", kConfigRecordName, kConfigRecordSize, config, kConfigRecordSize,
       kConfigRecordSize},
      {"long config record", kConfigRecordName, kConfigRecordSize, config, 8192, kConfigRecordSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shm_unlink(c.record);
    const std::string before = left_over_bytes(c.existing.value_or(0));
    if (c.existing) create_shm_holding(c.record, before);
    auto* mapped = static_cast<std::uint8_t*>(c.open());
    ASSERT_NE(mapped, nullptr);
    ASSERT_EQ(test::shm_size(c.record), std::optional<std::size_t>(c.size_after));

    mapped[c.layout - 1] = 0x5A;  // the record's last byte, through the mapping
    std::string expected = before;
    expected.resize(c.size_after, '\0');
    expected[c.layout - 1] = '\x5A';
    test::SharedMapping whole(c.record);
    ASSERT_EQ(whole.size(), c.size_after);
    const std::string after(static_cast<const char*>(whole.data()), whole.size());
    EXPECT_EQ(first_difference(after, expected), std::nullopt)
        << "the bytes that were there within the size, zeros added after them";
    munmap(mapped, c.layout);
  }
}

TEST(SharedRecords, TwoMappingsShareTheirBytes) {
  HudRecord* first = open_hud_record();
  HudRecord* second = open_hud_record();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  first->last_media_file[0] = 'x';
  second->camera_data_up = 1;
  EXPECT_EQ(second->last_media_file[0], 'x');
  EXPECT_EQ(first->camera_data_up, 1);
}

// A reader neither makes the record nor resizes it: the daemon does both.
TEST(SharedRecords, AReaderAttachesOnlyToAWholeConfigRecordAndSeesItsWrites) {
  EXPECT_EQ(attach_config_record(), nullptr) << "no record yet";
  EXPECT_EQ(test::shm_size(kConfigRecordName), std::nullopt);
  create_shm(kConfigRecordName, 100);
  EXPECT_EQ(attach_config_record(), nullptr) << "not sized yet";
  EXPECT_EQ(test::shm_size(kConfigRecordName), std::optional<std::size_t>(100));

  ConfigRecord* written = open_config_record();
  ASSERT_NE(written, nullptr);
  const ConfigRecord* read = attach_config_record();
  ASSERT_NE(read, nullptr);
  written->rtsp_enabled = true;
  EXPECT_TRUE(read->rtsp_enabled);
}

}  // namespace
}  // namespace qbx
