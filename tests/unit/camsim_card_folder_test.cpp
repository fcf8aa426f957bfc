// camsim's card as a folder tree: it starts as an empty card, whatever an
// earlier run left, and follows what the card writes and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"
#include "tools/camsim/card_folder.h"

namespace qbx::camsim {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

Names names_in(const fs::path& folder) {
  Names names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CamsimCardFolder, StartsAsAnEmptyCardAndFollowsItsWritesAndDeletions) {
  const fs::path root = fs::path(test::work_dir()) / "card";
  const fs::path media = root / "DCIM/100MEDIA";
  fs::create_directories(media);
  ASSERT_TRUE(test::write_file(media / "DJI_0007.JPG", "left by an earlier run"));
  ASSERT_TRUE(test::write_file(media / "notes.txt", "not the card's"));

  const std::optional<CardFolder> folder = CardFolder::open("card");  // in the work dir
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->root(), root);
  EXPECT_TRUE(fs::is_directory(root / "DCIM/MISC"));
  EXPECT_EQ(names_in(media), Names{"notes.txt"});

  folder->apply({MediaEvent::Kind::Written, "100MEDIA/DJI_0001.MOV"});
  folder->apply({MediaEvent::Kind::Written, "100MEDIA/DJI_0002.JPG"});
  folder->apply({MediaEvent::Kind::Deleted, "100MEDIA/DJI_0001.MOV"});
  EXPECT_EQ(names_in(media), (Names{"DJI_0002.JPG", "notes.txt"}));
  EXPECT_NE(test::read_file(media / "DJI_0002.JPG").value_or(""), "");
}

}  // namespace
}  // namespace qbx::camsim
