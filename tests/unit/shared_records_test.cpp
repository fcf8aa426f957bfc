#include "common/shared_records.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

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
