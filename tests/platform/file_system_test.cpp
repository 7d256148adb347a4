#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "platform/temp_folder.h"

namespace vemora {
namespace {

using testing::TempFolder;

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

void put(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(RealFileSystem, WriteLeavesOnlyTheOwnerAccessEvenOverAnOlderFile) {
  TempFolder dir;
  RealFileSystem fs;
  const auto fresh = dir / "fresh.json";
  ASSERT_TRUE(fs.write_file(fresh, "{\"a\": 1}", Durability::Flushed));
  EXPECT_EQ(mode_of(fresh), 0600u);
  EXPECT_EQ(fs.read_file(fresh).value(), "{\"a\": 1}");

  const auto old = dir / "old.tmp";
  put(old, "a much longer text than what replaces it");
  ::chmod(old.c_str(), 0644);
  ASSERT_TRUE(fs.write_file(old, "short", Durability::Buffered));
  EXPECT_EQ(mode_of(old), 0600u);
  EXPECT_EQ(fs.read_file(old).value(), "short");
}

TEST(RealFileSystem, CreateFoldersMakesEveryMissingLevelPrivateAndLeavesOthersAlone) {
  TempFolder dir;
  RealFileSystem fs;
  ::chmod(dir.path().c_str(), 0755);
  const auto deep = dir / "a" / "b" / "c";
  ASSERT_TRUE(fs.create_folders(deep));
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_EQ(mode_of(dir.path()), 0755u);
  EXPECT_TRUE(fs.create_folders(deep)) << "an existing folder is fine";

  put(dir / "file", "x");
  auto blocked = fs.create_folders(dir / "file" / "sub");
  ASSERT_FALSE(blocked);
  auto over_file = fs.create_folders(dir / "file");
  ASSERT_FALSE(over_file);
  EXPECT_EQ(over_file.error(), std::errc::not_a_directory);
}

TEST(RealFileSystem, RenameNoReplaceKeepsBothFilesWhenTheTargetExists) {
  TempFolder dir;
  RealFileSystem fs;
  put(dir / "from", "from");
  put(dir / "to", "to");
  auto moved = fs.rename_no_replace(dir / "from", dir / "to");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), std::errc::file_exists);
  EXPECT_EQ(fs.read_file(dir / "from").value(), "from");
  EXPECT_EQ(fs.read_file(dir / "to").value(), "to");

  ASSERT_TRUE(fs.rename_no_replace(dir / "from", dir / "new"));
  EXPECT_EQ(fs.read_file(dir / "new").value(), "from");
  EXPECT_TRUE(is_not_found(fs.metadata(dir / "from").error()));
}

TEST(RealFileSystem, ReportsWhatLiesAtAPath) {
  TempFolder dir;
  RealFileSystem fs;
  put(dir / "f", "12345");
  EXPECT_EQ(fs.metadata(dir / "f")->kind, FileKind::File);
  EXPECT_EQ(fs.metadata(dir / "f")->size, 5u);
  EXPECT_EQ(fs.metadata(dir.path())->kind, FileKind::Folder);
  EXPECT_TRUE(is_not_found(fs.metadata(dir / "none").error()));
  EXPECT_TRUE(is_not_found(fs.read_file(dir / "none").error()));
  // Through a file, as if it were a folder: nothing can be there either.
  EXPECT_TRUE(is_not_found(fs.read_file(dir / "f" / "x").error()));
  // A folder exists but cannot be read as a file.
  auto folder = fs.read_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_FALSE(is_not_found(folder.error()));

  EXPECT_TRUE(fs.remove(dir / "f"));
  EXPECT_FALSE(fs.remove(dir / "f"));
  EXPECT_TRUE(fs.sync_folder(dir.path()));
}

}  // namespace
}  // namespace vemora
