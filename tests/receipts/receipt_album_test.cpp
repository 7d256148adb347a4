// The receipt album on a temporary home: decoding the page's picture, the
// file names, never replacing or following what is already there, and the
// checks that keep showing a file inside the album.

#include "receipts/receipt_album.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/scoped_time_zone.h"
#include "platform/faulty_file_system.h"
#include "platform/temp_folder.h"

namespace vemora {
namespace {

namespace fs = std::filesystem;

// The eight bytes every PNG file starts with. Where a test needs just any picture, this signature
// alone is used as the whole file.
const std::string kPng("\x89PNG\r\n\x1a\n", 8);

// Standard base64 with padding, kept apart from the decoder under test. The casts to uint8_t
// matter: where char is signed, 0x89 would be negative and its sign bits would spill into the
// other bytes.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap around to a huge number for inputs
  // shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s : {18, 12, 6, 0}) out.push_back(kAlphabet[(n >> s) & 63]);
  }
  // One byte is left over: its 8 bits fill two digits and two signs pad the group. The seven-byte
  // signature below ends this way, while all eight bytes leave two over and need one sign.
  if (i + 1 == bytes.size()) {
    const uint32_t n = uint8_t(bytes[i]) << 16;
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
  }
  return out;
}

// Reads in binary so that line ends in the picture stay as they are. A file that can't be opened
// reads as an empty string.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ReceiptAlbum, DecodingThePagesPicture) {
  // Fifteen bytes, since the ellipsis takes three in UTF-8. That makes twenty digits without
  // padding, so in the case with garbage the equals sign is what ends the data.
  const std::string picture = kPng + "IHDR…";
  struct Case {
    std::string text;
    std::expected<std::string, std::string> want;
  };
  const std::string encoded = base64(picture);
  // White space is skipped around and inside the data. Text that decodes to nothing, data without
  // the PNG signature and a signature cut to seven bytes each have to be refused.
  const Case cases[] = {
      {"  \n data:image/png;base64," + encoded, picture},
      {encoded.substr(0, 5) + "\r\n\t " + encoded.substr(5), picture},
      {encoded + "=garbage after the end", picture},
      {"data:image/gif;base64," + encoded, std::unexpected("图片数据编码无效")},
      {"====", std::unexpected("图片数据为空")},
      {"  \n", std::unexpected("图片数据为空")},
      {base64("GIF89a  "), std::unexpected("不是有效的 PNG 图片")},
      {base64(kPng.substr(0, 7)), std::unexpected("不是有效的 PNG 图片")},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_receipt_png(c.text), c.want) << c.text;

  // The limit itself is allowed: a picture of exactly kMaxReceiptImageBytes passes and one byte
  // more is refused.
  std::string largest = kPng;
  largest.resize(kMaxReceiptImageBytes, 'x');
  EXPECT_EQ(decode_receipt_png(base64(largest))->size(), kMaxReceiptImageBytes);
  largest.push_back('x');
  EXPECT_EQ(decode_receipt_png(base64(largest)), std::unexpected(std::string("图片体积过大，保存已取消")));
}

TEST(ReceiptAlbum, FileNames) {
  testing::ScopedTimeZone zone{"Asia/Shanghai"};
  const int64_t now = testing::utc_ms(2025, 3, 12, 13, 4, 5);  // 21:04:05 in Shanghai
  const std::string fallback = "vemora-receipt-20250312-210405.png";
  struct Case {
    std::optional<std::string> given;
    std::string want;
  };
  // Only the part after the last slash or backslash counts, and an extension already there keeps
  // its case. Forbidden and control characters become a dash, and the two bytes C2 85 are one
  // character, so they give one dash. Dots, dashes and blanks at the ends are dropped, and if
  // nothing remains the dated name is used.
  const Case cases[] = {
      {std::nullopt, fallback},
      {"  ", fallback},
      {"../../etc/小票", "小票.png"},
      {"a\\b\\周报.PNG", "周报.PNG"},
      {"a:b?c", "a-b-c.png"},
      {std::string("x\x01y\xC2\x85z"), "x-y-z.png"},
      {" .. ", fallback},
      {"..", fallback},
      {"dir/..", fallback},
      {"-. .-", fallback},
      {"..收据..", "收据.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(receipt_image_name(c.given, now), c.want) << c.given.value_or("(none)");
}

class AlbumOnDisk : public ::testing::Test {
 protected:
  fs::path home() const { return dir_.path(); }
  AlbumFolders folders() const { return album_folders(home(), std::nullopt); }
  // The fixed time matters for one case only: it is the number in the name tried last, when all
  // the others are taken.
  std::expected<fs::path, std::string> save(std::string_view name, const std::string& bytes = kPng) {
    return save_receipt_image(files_, folders(), bytes, name, 1'700'000'000'000);
  }
  testing::TempFolder dir_;
  RealFileSystem files_;
};

TEST_F(AlbumOnDisk, FoldersFromUserDirs) {
  const AlbumFolders plain = folders();
  EXPECT_EQ(plain.album, home() / "Pictures" / "Vemora");
  EXPECT_EQ(plain.fallback, home() / "Downloads");
  // $HOME stands for the given home, and an absolute path is taken as it is. Moving the pictures
  // folder moves the album and the older album folders with it.
  const AlbumFolders named = album_folders(home(), R"(# written by xdg-user-dirs-update
XDG_PICTURES_DIR="$HOME/图片"
XDG_DOWNLOAD_DIR="/srv/下载"
XDG_MUSIC_DIR="relative/ignored"
)");
  EXPECT_EQ(named.album, home() / "图片" / "Vemora");
  EXPECT_EQ(named.fallback, fs::path("/srv/下载"));
  EXPECT_EQ(named.older, (std::vector<fs::path>{home() / "图片" / "Ve Mora", home() / "图片" / "duve"}));
}

TEST_F(AlbumOnDisk, CollisionsMoveToTheNextNumberAndLinksAreNotFollowed) {
  // Numbering starts at 2, because the plain name counts as the first.
  EXPECT_EQ(*save("收据.png", kPng + "1"), folders().album / "收据.png");
  EXPECT_EQ(*save("收据.png", kPng + "2"), folders().album / "收据-2.png");
  EXPECT_EQ(read(folders().album / "收据.png"), kPng + "1");

  // A link at the name, even one that leads nowhere yet, is left alone.
  const fs::path outside = home() / "outside.png";
  fs::create_symlink(outside, folders().album / "link.png");
  EXPECT_EQ(*save("link.png"), folders().album / "link-2.png");
  // fs::exists follows links, so this would turn true if the picture had been written through the
  // link.
  EXPECT_FALSE(fs::exists(outside));

  // When every numbered name is taken the last try uses the time and never
  // replaces: here it exists too, and the save fails.
  for (int n = 2; n <= 999; ++n) std::ofstream(folders().album / ("full-" + std::to_string(n) + ".png"));
  std::ofstream(folders().album / "full.png");
  std::ofstream(folders().album / "full-1700000000000.png") << "kept";
  const auto failed = save("full.png");
  ASSERT_FALSE(failed);
  // rfind with position 0 tests for a prefix; the text after it comes from the system and varies.
  EXPECT_EQ(failed.error().rfind("写入图片失败：", 0), 0u);
  EXPECT_EQ(read(folders().album / "full-1700000000000.png"), "kept");
  // Nothing half-written is left behind.
  for (const auto& entry : fs::directory_iterator(folders().album)) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
}

// With a plain file at the album's path the folder can't be created, so the picture goes to
// Downloads, and showing it has to accept that folder too.
TEST_F(AlbumOnDisk, AFileWhereTheAlbumGoesSendsPicturesToDownloads) {
  fs::create_directories(home() / "Pictures");
  std::ofstream(home() / "Pictures" / "Vemora") << "not a folder";
  const fs::path saved = *save("a.png");
  EXPECT_EQ(saved, home() / "Downloads" / "a.png");
  EXPECT_EQ(*receipt_image_to_reveal(saved.string(), folders()), fs::canonical(saved));

  // The first save made Downloads a folder, so it is removed before a file takes its place. Now
  // neither folder can be created.
  fs::remove_all(home() / "Downloads");
  std::ofstream(home() / "Downloads") << "not a folder";
  EXPECT_EQ(save("b.png").error().rfind("无法创建保存目录：", 0), 0u);
}

TEST_F(AlbumOnDisk, RevealStaysInsideTheAlbum) {
  const fs::path saved = *save("a.png");
  EXPECT_EQ(*receipt_image_to_reveal(saved.string(), folders()), fs::canonical(saved));
  fs::create_directories(home() / "Desktop");
  std::ofstream(home() / "Desktop" / "d.png") << kPng;
  std::ofstream(folders().album / "note.txt") << "x";
  // The link lies in the album but leads to the desktop, so the check has to judge where a path
  // ends up and not how it is spelled.
  fs::create_symlink(home() / "Desktop" / "d.png", folders().album / "out.png");
  fs::create_directories(home() / "Pictures" / "duve");
  std::ofstream(home() / "Pictures" / "duve" / "old.PNG") << kPng;
  struct Case {
    fs::path path;
    std::string error;  // empty: allowed
  };
  // The path through ".." comes back into the album and is allowed, as is an older album folder
  // with an upper-case extension. A missing file and an empty path get the same answer.
  const Case cases[] = {
      {home() / "Desktop" / "d.png", "只能定位小票相册中的图片"},
      {folders().album / "out.png", "只能定位小票相册中的图片"},
      {folders().album / "note.txt", "只能定位已保存的 PNG 小票图片"},
      {folders().album, "只能定位已保存的 PNG 小票图片"},
      {folders().album / "gone.png", "找不到刚保存的小票图片"},
      {"", "找不到刚保存的小票图片"},
      {home() / "Pictures" / "duve" / "old.PNG", ""},
      {folders().album / ".." / "Vemora" / "a.png", ""},
  };
  for (const Case& c : cases) {
    const auto got = receipt_image_to_reveal(c.path.string(), folders());
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.path;
    } else {
      EXPECT_EQ(got, std::unexpected(c.error)) << c.path;
    }
  }
  // Without album folders there is nothing to compare with, and the desktop picture refused above
  // is accepted.
  EXPECT_TRUE(receipt_image_to_reveal((home() / "Desktop" / "d.png").string(), std::nullopt));
}

}  // namespace
}  // namespace vemora
