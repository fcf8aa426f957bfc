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

// At boot one program may map a record that another has created and not sized
// yet; a record left by an older run may be short too. Touching a page of the
// mapping beyond the record's end would end the program with SIGBUS.
TEST(SharedRecords, AShortRecordIsGrownToItsLayoutKeepingItsBytes) {
  struct Case {
    const char* name;
    const char* record;
    std::size_t layout;
    void* (*open)();
    std::size_t existing;
  };
  const auto hud = []() -> void* { return open_hud_record(); };
  const auto config = []() -> void* { return open_config_record(); };
  const Case cases[] = {
      {"empty hud record", kHudRecordName, kHudRecordSize, hud, 0},
      {"short hud record", kHudRecordName, kHudRecordSize, hud, 187},
      {"empty config record", kConfigRecordName, kConfigRecordSize, config, 0},
      {"short config record", kConfigRecordName, kConfigRecordSize, config, 3999},
      {"longer config record", kConfigRecordName, kConfigRecordSize, config, 8192},
  };
  for (const Case& c : cases) {
    shm_unlink(c.record);
    const std::string before = left_over_bytes(c.existing);
    create_shm_holding(c.record, before);
    auto* mapped = static_cast<std::uint8_t*>(c.open());
    ASSERT_NE(mapped, nullptr) << c.name;
    const std::size_t size = std::max(c.existing, c.layout);
    ASSERT_EQ(test::shm_size(c.record), std::optional<std::size_t>(size)) << c.name;

    mapped[c.layout - 1] = 0x5A;  // the record's last byte, through the mapping
    test::SharedMapping whole(c.record);
    ASSERT_EQ(whole.size(), size) << c.name;
    const std::string after(static_cast<const char*>(whole.data()), size);
    EXPECT_EQ(after.substr(0, std::min(c.existing, c.layout - 1)), before.substr(0, c.layout - 1))
        << c.name << ": the bytes that were there";
    if (c.existing < c.layout - 1) {
      const std::size_t added = c.layout - 1 - c.existing;
      EXPECT_EQ(after.substr(c.existing, added), std::string(added, '\0')) << c.name << ": the bytes added";
    }
    EXPECT_EQ(after[c.layout - 1], '\x5A') << c.name;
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

}  // namespace
}  // namespace qbx
