#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/temp_folder.h"

namespace vemora {
namespace {

using testing::TempFolder;

// Far above any file these tests write.
constexpr uint64_t kAnySize = 1 << 20;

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
  EXPECT_EQ(fs.read_file(fresh, kAnySize).value(), "{\"a\": 1}");

  const auto old = dir / "old.tmp";
  put(old, "a much longer text than what replaces it");
  ::chmod(old.c_str(), 0644);
  ASSERT_TRUE(fs.write_file(old, "short", Durability::Buffered));
  EXPECT_EQ(mode_of(old), 0600u);
  EXPECT_EQ(fs.read_file(old, kAnySize).value(), "short");
}

// A file gets exactly the mode its writer asks for, whatever the umask, and
// only the file written gets it: a link that stood at the name, and the file
// it named, keep theirs.
TEST(RealFileSystem, WriteGivesTheFileExactlyTheModeAskedFor) {
  TempFolder dir;
  RealFileSystem fs;
  const auto other = dir / "someone-elses.txt";
  put(other, "not ours");
  ::chmod(other.c_str(), 0600);
  const auto at = dir / "entry.desktop.tmp";
  const mode_t umask_before = ::umask(077);
  for (const FileMode mode : {0644u, 0640u, 0755u, 0600u}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove(at);
    ASSERT_EQ(::symlink(other.c_str(), at.c_str()), 0);
    ASSERT_TRUE(fs.write_file(at, "ours", Durability::Flushed, mode));
    EXPECT_FALSE(std::filesystem::is_symlink(at));
    EXPECT_EQ(mode_of(at), mode);
    EXPECT_EQ(fs.read_file(at, kAnySize).value(), "ours");
    EXPECT_EQ(mode_of(other), 0600u);
    EXPECT_EQ(fs.read_file(other, kAnySize).value(), "not ours");
  }
  ::umask(umask_before);
}

// A text written from its pieces is their concatenation, byte for byte,
// however many pieces there are (more than one writev takes), with empty
// ones among them and pieces larger than a pipe's or a page's worth.
TEST(RealFileSystem, WritesPiecesAsTheirConcatenation) {
  TempFolder dir;
  RealFileSystem fs;
  std::vector<std::string> texts;
  for (int i = 0; i < 2500; ++i) {
    if (i % 7 == 0) {
      texts.emplace_back();
    } else if (i % 500 == 1) {
      texts.emplace_back(300'000 + i, static_cast<char>('a' + i % 26));
    } else {
      texts.push_back("[" + std::to_string(i) + "],");
    }
  }
  std::vector<std::string_view> pieces(texts.begin(), texts.end());
  std::string whole;
  for (const std::string& t : texts) whole += t;

  const auto at = dir / "pieces.tmp";
  put(at, "an older file");
  ASSERT_TRUE(fs.write_file_pieces(at, pieces, Durability::Flushed));
  EXPECT_EQ(mode_of(at), 0600u);
  EXPECT_EQ(fs.read_file(at, 16 << 20).value(), whole);

  ASSERT_TRUE(fs.write_file_pieces(at, {}, Durability::Buffered));
  EXPECT_EQ(fs.read_file(at, kAnySize).value(), "");
}

// The same text handed out a stretch at a time, as the store's save does
// when it decompresses its kept chunks while writing; a stretch is valid only
// until the next is asked for, so each one reuses the same buffer.
TEST(RealFileSystem, WritesAStreamAsItsStretchesInOrder) {
  TempFolder dir;
  RealFileSystem fs;
  std::string whole;
  std::string buffer;
  int next = 0;
  const FileSystem::NextStretch stretches = [&]() -> std::optional<std::string_view> {
    if (next == 300) return std::nullopt;
    const int i = next++;
    buffer.assign(i % 50 == 1 ? 200'000 + i : i % 9, static_cast<char>('a' + i % 26));
    whole += buffer;
    return std::string_view(buffer);
  };

  const auto at = dir / "stream.tmp";
  put(at, "an older file");
  ASSERT_TRUE(fs.write_file_stream(at, stretches, Durability::Flushed));
  EXPECT_EQ(mode_of(at), 0600u);
  EXPECT_EQ(fs.read_file(at, 16 << 20).value(), whole);

  ASSERT_TRUE(fs.write_file_stream(at, [] { return std::optional<std::string_view>(); }, Durability::Buffered));
  EXPECT_EQ(fs.read_file(at, kAnySize).value(), "");
}

// A kept file gives the next one its stretches by copy, in any order and
// mixed with text; a copy past its end, from no file, or from one written to
// in place since, fails with copy_source_changed() and the caller can write
// the same text without copies.
TEST(RealFileSystem, CopiesStretchesFromTheFileItKept) {
  TempFolder dir;
  RealFileSystem fs;
  const std::string first(300'000, 'x');
  auto stretches = [](std::vector<WriteStretch> list) {
    return [list = std::move(list), at = size_t{0}]() mutable -> std::optional<WriteStretch> {
      if (at == list.size()) return std::nullopt;
      return list[at++];
    };
  };
  std::string text = "0123456789" + first;
  auto kept = fs.write_file_kept(dir / "a.tmp", stretches({{.text = text}}), nullptr, Durability::Flushed);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ(mode_of(dir / "a.tmp"), 0600u);
  std::filesystem::rename(dir / "a.tmp", dir / "a.json");  // as a save puts it in place

  auto next = fs.write_file_kept(dir / "b.tmp",
                                 stretches({{.copy_offset = 5, .copy_length = 5},
                                            {.text = "-"},
                                            {.copy_offset = 0, .copy_length = 5},
                                            {.copy_offset = 10, .copy_length = first.size()}}),
                                 kept->get(), Durability::Flushed);
  ASSERT_TRUE(next && *next);
  EXPECT_EQ(fs.read_file(dir / "b.tmp", kAnySize).value(), "56789-01234" + first);

  const auto refused = [&](const WrittenFile* from, uint64_t offset, uint64_t length) {
    auto done = fs.write_file_kept(dir / "c.tmp", stretches({{.copy_offset = offset, .copy_length = length}}),
                                   from, Durability::Buffered);
    return !done && done.error() == copy_source_changed();
  };
  EXPECT_TRUE(refused(kept->get(), 10, first.size() + 1));
  EXPECT_TRUE(refused(nullptr, 0, 1));
  EXPECT_FALSE(refused(kept->get(), 0, text.size()));
  const auto written_at = std::filesystem::last_write_time(dir / "a.json");
  {
    std::fstream f(dir / "a.json", std::ios::in | std::ios::out | std::ios::binary);
    f << "changed";
  }
  if (std::filesystem::last_write_time(dir / "a.json") == written_at) {
    std::filesystem::last_write_time(dir / "a.json", written_at + std::chrono::milliseconds(10));
  }
  EXPECT_FALSE((*kept)->unchanged());
  EXPECT_TRUE(refused(kept->get(), 0, 1));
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
  EXPECT_EQ(fs.read_file(dir / "from", kAnySize).value(), "from");
  EXPECT_EQ(fs.read_file(dir / "to", kAnySize).value(), "to");

  ASSERT_TRUE(fs.rename_no_replace(dir / "from", dir / "new"));
  EXPECT_EQ(fs.read_file(dir / "new", kAnySize).value(), "from");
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
  EXPECT_TRUE(is_not_found(fs.read_file(dir / "none", kAnySize).error()));
  // Through a file, as if it were a folder: nothing can be there either.
  EXPECT_TRUE(is_not_found(fs.read_file(dir / "f" / "x", kAnySize).error()));
  // A folder exists but cannot be read as a file.
  auto folder = fs.read_file(dir.path(), kAnySize);
  ASSERT_FALSE(folder);
  EXPECT_FALSE(is_not_found(folder.error()));

  EXPECT_TRUE(fs.remove(dir / "f"));
  EXPECT_FALSE(fs.remove(dir / "f"));
  EXPECT_TRUE(fs.sync_folder(dir.path()));
}

TEST(RealFileSystem, WriteReplacesALinkAtItsNameWithoutFollowingIt) {
  TempFolder dir;
  RealFileSystem fs;
  const auto target = dir / "precious.txt";
  put(target, "the user's own file");
  const auto link = dir / "mora-vi.tmp";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  const auto dangling = dir / ".mora-vi-write-probe";
  ASSERT_EQ(::symlink((dir / "made-through-the-link").c_str(), dangling.c_str()), 0);
  const auto pipe = dir / "a-pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  for (const auto& at : {link, dangling, pipe}) {
    SCOPED_TRACE(at.string());
    ASSERT_TRUE(fs.write_file(at, "ours", Durability::Flushed));
    EXPECT_FALSE(std::filesystem::is_symlink(at));
    EXPECT_TRUE(std::filesystem::is_regular_file(at));
    EXPECT_EQ(mode_of(at), 0600u);
    EXPECT_EQ(fs.read_file(at, kAnySize).value(), "ours");
  }
  EXPECT_EQ(fs.read_file(target, kAnySize).value(), "the user's own file");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "made-through-the-link")));

  // A folder is not ours to clear.
  ASSERT_TRUE(fs.create_folders(dir / "a-folder"));
  auto written = fs.write_file(dir / "a-folder", "1", Durability::Flushed);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::errc::file_exists);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a-folder"));
}

TEST(RealFileSystem, ListsAFoldersNamesAndRemovesALinkNotItsTarget) {
  TempFolder dir;
  RealFileSystem fs;
  put(dir / "a", "1");
  put(dir / ".hidden", "2");
  ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "link").c_str()), 0);
  auto names = fs.list_folder(dir.path());
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a", "link"}));
  ASSERT_TRUE(fs.remove(dir / "link"));
  EXPECT_EQ(fs.read_file(dir / "a", kAnySize).value(), "1");
  EXPECT_FALSE(fs.list_folder(dir / "missing"));
}

TEST(RealFileSystem, ReadsOnlyARegularFileWithinTheBound) {
  TempFolder dir;
  RealFileSystem fs;
  put(dir / "ten", "0123456789");
  EXPECT_EQ(fs.read_file(dir / "ten", 10).value(), "0123456789") << "the bound is inclusive";
  auto longer = fs.read_file(dir / "ten", 9);
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error(), std::errc::file_too_large);
  ASSERT_EQ(::symlink((dir / "ten").c_str(), (dir / "link").c_str()), 0);
  EXPECT_EQ(fs.read_file(dir / "link", 10).value(), "0123456789") << "a link to a regular file is read";

  // A pipe with no writer would block the open and then the read; a device
  // never ends. Both are refused at once, without reading.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero").c_str()), 0);
  for (const char* name : {"pipe", "zero"}) {
    SCOPED_TRACE(name);
    auto read = std::async(std::launch::async, [&] { return fs.read_file(dir / name, kAnySize); });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto result = read.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), std::errc::not_supported);
  }
}

}  // namespace
}  // namespace vemora
