#pragma once
// The receipt album: receipt pictures the page drew, kept as PNG files in
// the user's pictures folder under "Vemora" (the download folder when that
// cannot be made), and the checks that confine showing a picture in the file
// manager to the album.
//
// Nothing here touches the store or the run-time state; it reads the
// environment it is given and works through the file-system seam.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace vemora {

// Decoded pictures past this size are refused.
inline constexpr size_t kMaxReceiptImageBytes = 15'728'640;

// Where the album lies for one user.
struct AlbumFolders {
  std::filesystem::path album;     // the pictures folder joined with "Vemora"
  std::filesystem::path fallback;  // the download folder
  // Album folders of earlier versions, accepted when showing a picture.
  std::vector<std::filesystem::path> older;
};

// The folders of the user whose home is `home`, with the pictures and download
// folders from `user_dirs` (the text of user-dirs.dirs, none when there is
// none): XDG_PICTURES_DIR and XDG_DOWNLOAD_DIR when they name "$HOME/..." or
// an absolute path, else $HOME/Pictures and $HOME/Downloads.
AlbumFolders album_folders(const std::filesystem::path& home, std::optional<std::string_view> user_dirs);

// The same from the environment: HOME, and user-dirs.dirs in
// $XDG_CONFIG_HOME (or ~/.config). None without a home.
std::optional<AlbumFolders> album_folders_from_env(FileSystem& fs);

// The picture bytes of a PNG data URL or bare Base64 text, or the user-facing
// reason it is refused.
std::expected<std::string, std::string> decode_receipt_png(std::string_view png_base64);

// The file name to save under: the last component of `filename` with the
// characters file names cannot hold replaced and ".png" made sure of, or the
// default "vemora-receipt-{%Y%m%d-%H%M%S}.png" for the local time `now`.
std::string receipt_image_name(const std::optional<std::string>& filename, int64_t now);

// Writes `png` into the album as `name`, or as "{stem}-{n}.png" (n from 2 to
// 999, then the current ms) when a file of that name exists or appears
// meanwhile: an existing file is never replaced and a link at the name is
// never followed. Returns the full path.
std::expected<std::filesystem::path, std::string> save_receipt_image(FileSystem& fs, const AlbumFolders& folders,
                                                                     std::string_view png, std::string_view name,
                                                                     int64_t now);

// The canonical path of a saved picture the file manager may show: it must
// still exist, be a regular ".png" file and lie inside one of the album
// folders (checked only when `folders` is given).
std::expected<std::filesystem::path, std::string> receipt_image_to_reveal(std::string_view path,
                                                                          const std::optional<AlbumFolders>& folders);

}  // namespace vemora
