#include "receipts/receipt_album.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "base/calendar/local_time.h"
#include "base/white_space.h"
#include "platform/home_dir.h"

namespace vemora {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDataUrlPrefix = "data:image/png;base64,";
constexpr std::array<unsigned char, 8> kPngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::string_view kAlbumName = "Vemora";
constexpr std::array<std::string_view, 2> kOlderAlbumNames{"Ve Mora", "duve"};
constexpr std::string_view kDefaultStem = "vemora-receipt";
constexpr int kLastNumberedCopy = 999;
// user-dirs.dirs is a handful of lines; anything bigger is not one.
constexpr uint64_t kMaxUserDirsBytes = 64 * 1024;

constexpr std::string_view kBadEncoding = "图片数据编码无效";
constexpr std::string_view kEmptyImage = "图片数据为空";
constexpr std::string_view kTooBig = "图片体积过大，保存已取消";
constexpr std::string_view kNotPng = "不是有效的 PNG 图片";
constexpr std::string_view kNoFolder = "无法创建保存目录：";
constexpr std::string_view kWriteFailed = "写入图片失败：";
constexpr std::string_view kGone = "找不到刚保存的小票图片";
constexpr std::string_view kNotSavedPng = "只能定位已保存的 PNG 小票图片";
constexpr std::string_view kOutsideAlbum = "只能定位小票相册中的图片";

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The value of one key of user-dirs.dirs: "$HOME", "$HOME/..." or an
// absolute path in double quotes.
std::optional<fs::path> user_dir(std::string_view text, std::string_view key, const fs::path& home) {
  size_t from = 0;
  std::optional<fs::path> found;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim_white_space(text.substr(from, end - from));
    from = end + 1;
    if (!line.starts_with(key)) continue;
    line = trim_white_space(line.substr(key.size()));
    if (!line.starts_with('=')) continue;
    line = trim_white_space(line.substr(1));
    if (line.size() < 2 || line.front() != '"' || line.back() != '"') continue;
    std::string value;
    for (size_t i = 1; i + 1 < line.size(); ++i) {
      if (line[i] == '\\' && i + 2 < line.size()) ++i;
      value.push_back(line[i]);
    }
    if (value == "$HOME") {
      found = home;
    } else if (value.starts_with("$HOME/")) {
      found = home / value.substr(6);
    } else if (value.starts_with('/')) {
      found = fs::path(value);
    }
  }
  return found;
}

bool is_forbidden(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' ||
         c == '?' || c == '\\' || c == '|';
}

std::string sanitize_image_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // U+0080..U+009F, the C1 controls, are C2 80..C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      out.push_back('-');
      ++i;
    } else {
      out.push_back(is_forbidden(c) ? '-' : static_cast<char>(c));
    }
  }
  return out;
}

std::string default_image_name(int64_t now) {
  char stamp[32] = "00000000-000000";
  if (const std::optional<LocalDateTime> local = local_datetime(now)) {
    const uint32_t s = local->seconds_of_day;
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02u%02u%02u", static_cast<int>(local->year), local->month,
                  local->day, s / 3600, (s / 60) % 60, s % 60);
  }
  return std::string(kDefaultStem) + "-" + stamp + ".png";
}

bool ends_with_png(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  std::ranges::transform(tail, tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".png";
}

// The last path component ("/" and "\" both separate), none when it is ".."
// or there is none.
std::optional<std::string_view> last_component(std::string_view text) {
  std::optional<std::string_view> last;
  size_t from = 0;
  while (from <= text.size()) {
    size_t end = text.find_first_of("/\\", from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(from, end - from);
    if (!part.empty() && part != ".") last = part;
    from = end + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

std::string with_prefix(std::string_view prefix, std::string_view detail) {
  return std::string(prefix) + std::string(detail);
}

bool inside(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto part = folder.begin(); part != folder.end(); ++part, ++f) {
    if (part->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *part) return false;
  }
  return f != file.end();
}

}  // namespace

AlbumFolders album_folders(const fs::path& home, std::optional<std::string_view> user_dirs) {
  fs::path pictures = home / "Pictures";
  fs::path downloads = home / "Downloads";
  if (user_dirs) {
    if (auto dir = user_dir(*user_dirs, "XDG_PICTURES_DIR", home)) pictures = *dir;
    if (auto dir = user_dir(*user_dirs, "XDG_DOWNLOAD_DIR", home)) downloads = *dir;
  }
  AlbumFolders folders{.album = pictures / kAlbumName, .fallback = downloads, .older = {}};
  for (std::string_view older : kOlderAlbumNames) folders.older.push_back(pictures / older);
  return folders;
}

std::optional<AlbumFolders> album_folders_from_env(FileSystem& files) {
  const std::optional<fs::path> home = home_dir();
  if (!home) return std::nullopt;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const fs::path config_dir = config != nullptr && *config == '/' ? fs::path(config) : *home / ".config";
  auto text = files.read_file(config_dir / "user-dirs.dirs", kMaxUserDirsBytes);
  if (!text) return album_folders(*home, std::nullopt);
  return album_folders(*home, std::string_view(*text));
}

std::expected<std::string, std::string> decode_receipt_png(std::string_view png_base64) {
  std::string_view text = trim_white_space(png_base64);
  if (text.starts_with(kDataUrlPrefix)) text.remove_prefix(kDataUrlPrefix.size());
  std::string bytes;
  bytes.reserve(std::min(text.size() / 4 * 3 + 3, kMaxReceiptImageBytes + 1));
  uint32_t bits = 0;
  int bit_count = 0;
  for (const char c : text) {
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
    if (c == '=') break;
    const int value = base64_value(c);
    if (value < 0) return std::unexpected(std::string(kBadEncoding));
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
      // Past the limit the rest is not worth decoding.
      if (bytes.size() > kMaxReceiptImageBytes) return std::unexpected(std::string(kTooBig));
    }
  }
  if (bytes.empty()) return std::unexpected(std::string(kEmptyImage));
  if (bytes.size() < kPngSignature.size() ||
      !std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin(),
                  [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); })) {
    return std::unexpected(std::string(kNotPng));
  }
  return bytes;
}

std::string receipt_image_name(const std::optional<std::string>& filename, int64_t now) {
  if (!filename) return default_image_name(now);
  const std::string_view trimmed = trim_white_space(*filename);
  if (trimmed.empty()) return default_image_name(now);
  const std::optional<std::string_view> last = last_component(trimmed);
  if (!last) return default_image_name(now);
  std::string name = sanitize_image_file_name(*last);
  const size_t first = name.find_first_not_of(".- ");
  if (first == std::string::npos) return default_image_name(now);
  name = name.substr(first, name.find_last_not_of(".- ") - first + 1);
  if (!ends_with_png(name)) name += ".png";
  return name;
}

std::expected<fs::path, std::string> save_receipt_image(FileSystem& files, const AlbumFolders& folders,
                                                        std::string_view png, std::string_view name, int64_t now) {
  fs::path folder = folders.album;
  if (!files.create_folders(folder)) {
    folder = folders.fallback;
    if (auto made = files.create_folders(folder); !made) return std::unexpected(with_prefix(kNoFolder, made.error().message()));
  }

  // The picture is written under a name of our own first and then moved to
  // its name only if nothing is there: a file that exists, or appears in the
  // meantime, moves the picture to the next number instead of being
  // replaced, and a link at the name is never followed.
  static std::atomic<uint64_t> serial{0};
  const fs::path part = folder / (".vemora-receipt-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(serial.fetch_add(1)) + ".part");
  if (auto written = files.write_file(part, png, Durability::Flushed); !written) {
    (void)files.remove(part);
    return std::unexpected(with_prefix(kWriteFailed, written.error().message()));
  }
  const fs::path wanted(name);
  std::string stem = wanted.stem().string();
  if (stem.empty()) stem = std::string(kDefaultStem);
  auto candidate = [&](int n) -> std::string {
    if (n == 1) return std::string(name);
    if (n > kLastNumberedCopy) return stem + "-" + std::to_string(now) + ".png";
    return stem + "-" + std::to_string(n) + ".png";
  };
  for (int n = 1; n <= kLastNumberedCopy + 1; ++n) {
    const fs::path target = folder / candidate(n);
    auto moved = files.rename_no_replace(part, target);
    if (moved) {
      (void)files.sync_folder(folder);
      return target;
    }
    if (moved.error() == std::errc::file_exists && n <= kLastNumberedCopy) continue;
    (void)files.remove(part);
    return std::unexpected(with_prefix(kWriteFailed, moved.error().message()));
  }
  (void)files.remove(part);
  return std::unexpected(with_prefix(kWriteFailed, std::make_error_code(std::errc::file_exists).message()));
}

std::expected<fs::path, std::string> receipt_image_to_reveal(std::string_view path,
                                                             const std::optional<AlbumFolders>& folders) {
  std::error_code ec;
  const fs::path resolved = path.empty() ? fs::path() : fs::canonical(fs::path(path), ec);
  if (path.empty() || ec) return std::unexpected(std::string(kGone));
  std::string extension = resolved.extension().string();
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension != ".png" || !fs::is_regular_file(resolved, ec)) return std::unexpected(std::string(kNotSavedPng));
  if (!folders) return resolved;
  std::vector<fs::path> allowed{folders->album};
  allowed.insert(allowed.end(), folders->older.begin(), folders->older.end());
  allowed.push_back(folders->fallback);
  for (const fs::path& folder : allowed) {
    const fs::path real = fs::canonical(folder, ec);
    if (!ec && inside(resolved, real)) return resolved;
  }
  return std::unexpected(std::string(kOutsideAlbum));
}

}  // namespace vemora
