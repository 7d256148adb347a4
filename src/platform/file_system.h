#pragma once
// The file operations the store file needs, behind a seam so tests can make
// any single step fail.
//
// Every operation reports failure as a std::error_code; its message() is the
// system's own text, which the store puts behind its user-facing prefixes.

#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vemora {

enum class FileKind : uint8_t { File, Folder, Other };

struct FileInfo {
  FileKind kind = FileKind::File;
  uint64_t size = 0;
  // Which file this is and when its content last changed, to tell whether
  // a path still names the file read earlier; all 0 when the file system
  // does not say.
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t modified_ns = 0;

  // The same file, unchanged since: a save replaces the store file by a
  // rename, which gives the name a new inode.
  bool same_file(const FileInfo& other) const {
    return inode != 0 && kind == other.kind && size == other.size && device == other.device &&
           inode == other.inode && modified_ns == other.modified_ns;
  }
};

// Whether a written file must reach the disk before the call returns.
enum class Durability : uint8_t { Flushed, Buffered };

// The permission bits a written file gets (as chmod takes them).
using FileMode = uint32_t;
// Readable and writable by its owner only: what a file gets unless its
// writer asks for other bits.
inline constexpr FileMode kOwnerOnly = 0600;

// A file that write_file_kept wrote, kept open so that the next one can take
// its unchanged stretches from it instead of from the caller: a save of years
// of history copies what did not change inside the kernel, without
// decompressing it first.
class WrittenFile {
 public:
  virtual ~WrittenFile() = default;
  // Whether the file still holds what was written: nobody wrote to it in
  // place since (a rename, a new name or removing its name change nothing
  // of what the open file holds).
  virtual bool unchanged() const = 0;
};

// One stretch of a file being written: `text`, or `copy_length` bytes taken
// from `copy_offset` of the file written before.
struct WriteStretch {
  std::string_view text;
  uint64_t copy_offset = 0;
  uint64_t copy_length = 0;  // 0: the stretch is `text`
};

// What write_file_kept fails with when the file it was to copy from no
// longer holds what was written there (shorter, written to in place, or
// unreadable): writing the same text without copies may still succeed.
inline std::error_code copy_source_changed() { return {ESTALE, std::generic_category()}; }

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The whole content of a regular file of at most `max_bytes`. Anything
  // else at the path (a pipe, a device, a folder) fails with not_supported
  // without being read, and a longer file with file_too_large, so a pipe
  // planted there cannot stall the caller nor a device fill its memory.
  virtual std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                                uint64_t max_bytes) = 0;

  // Creates `path` as a new file with exactly the permission bits `mode`
  // (the umask takes none away), writes every byte and, when asked, flushes
  // it to the disk before closing it. The bits are set on the open file, so
  // whatever is planted at the name once the file is made never gets them.
  // The caller owns the name: whatever stands there that is not a folder (a
  // file left by an earlier run, a symbolic link, a pipe) is removed first,
  // a link by its own entry so its target is never touched, and the file is
  // then created exclusively, so a link planted in between makes the call
  // fail rather than lead the write to its target. A folder there fails with
  // file_exists.
  virtual std::expected<void, std::error_code> write_file(const std::filesystem::path& path,
                                                          std::string_view bytes, Durability durability,
                                                          FileMode mode = kOwnerOnly) = 0;

  // write_file of the pieces one after another, for a caller that holds its
  // text in parts and need not join them first; the same rules hold, the
  // file readable and writable by its owner only. This form joins them and
  // calls write_file.
  virtual std::expected<void, std::error_code> write_file_pieces(const std::filesystem::path& path,
                                                                 std::span<const std::string_view> pieces,
                                                                 Durability durability);

  // The text a writer hands out one stretch at a time, none once it is done.
  // A stretch stays valid until the next call.
  using NextStretch = std::function<std::optional<std::string_view>()>;

  // write_file of the stretches `next` gives, in order, for a caller that
  // makes its text as it goes and never holds all of it; the same rules
  // hold. This form joins them and calls write_file.
  virtual std::expected<void, std::error_code> write_file_stream(const std::filesystem::path& path,
                                                                 const NextStretch& next, Durability durability);

  // The stretches `next` gives, none once it is done; each stays valid
  // until the next call.
  using NextWriteStretch = std::function<std::optional<WriteStretch>()>;

  // write_file_stream where a stretch may also be a copy from `from`, a file
  // an earlier call of this same file system wrote; the new file is kept
  // open and handed back for the next call to copy from, or none when this
  // file system keeps nothing. The same rules hold. A `from` that no longer
  // holds what was written (before or while it is copied from) fails with
  // copy_source_changed(). This form keeps nothing and writes only text
  // (asked for a copy, it fails with copy_source_changed()).
  virtual std::expected<std::unique_ptr<WrittenFile>, std::error_code> write_file_kept(
      const std::filesystem::path& path, const NextWriteStretch& next, const WrittenFile* from,
      Durability durability);

  // Moves `from` to `to` within one folder, replacing `to` when it exists.
  virtual std::expected<void, std::error_code> rename(const std::filesystem::path& from,
                                                      const std::filesystem::path& to) = 0;

  // Moves `from` to `to` only when nothing exists at `to` yet; fails with
  // file_exists otherwise.
  virtual std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                                 const std::filesystem::path& to) = 0;

  // Flushes a folder's entries, so a rename within it survives a crash.
  virtual std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) = 0;

  // Creates a folder and every missing ancestor, each one accessible to its
  // owner only (0700). Folders that exist are left as they are.
  virtual std::expected<void, std::error_code> create_folders(const std::filesystem::path& folder) = 0;

  // Removes a file (not a folder); a symbolic link itself, never its target.
  virtual std::expected<void, std::error_code> remove(const std::filesystem::path& path) = 0;

  // The names of a folder's entries ("." and ".." left out), in no order.
  virtual std::expected<std::vector<std::string>, std::error_code> list_folder(
      const std::filesystem::path& folder) = 0;

  // What lies at `path`, without following a final symbolic link;
  // no_such_file_or_directory when nothing does.
  virtual std::expected<FileInfo, std::error_code> metadata(const std::filesystem::path& path) = 0;
};

// The operating system's file system (POSIX).
class RealFileSystem final : public FileSystem {
 public:
  std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path,
                                                        uint64_t max_bytes) override;
  std::expected<void, std::error_code> write_file(const std::filesystem::path& path, std::string_view bytes,
                                                  Durability durability, FileMode mode = kOwnerOnly) override;
  // Written with writev, nothing joined.
  std::expected<void, std::error_code> write_file_pieces(const std::filesystem::path& path,
                                                         std::span<const std::string_view> pieces,
                                                         Durability durability) override;
  // Each stretch written as it comes, nothing joined.
  std::expected<void, std::error_code> write_file_stream(const std::filesystem::path& path, const NextStretch& next,
                                                         Durability durability) override;
  // Copies with copy_file_range, from the kept descriptor to the new one,
  // or by reading and writing where the file system cannot.
  std::expected<std::unique_ptr<WrittenFile>, std::error_code> write_file_kept(const std::filesystem::path& path,
                                                                               const NextWriteStretch& next,
                                                                               const WrittenFile* from,
                                                                               Durability durability) override;
  std::expected<void, std::error_code> rename(const std::filesystem::path& from,
                                              const std::filesystem::path& to) override;
  std::expected<void, std::error_code> rename_no_replace(const std::filesystem::path& from,
                                                         const std::filesystem::path& to) override;
  std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) override;
  std::expected<void, std::error_code> create_folders(const std::filesystem::path& folder) override;
  std::expected<void, std::error_code> remove(const std::filesystem::path& path) override;
  std::expected<std::vector<std::string>, std::error_code> list_folder(const std::filesystem::path& folder) override;
  std::expected<FileInfo, std::error_code> metadata(const std::filesystem::path& path) override;
};

// True when the error means that nothing exists at the path.
bool is_not_found(const std::error_code& ec);

// The whole of the regular file open at `fd`, from where it stands, as
// RealFileSystem::read_file reads it: file_too_large past `max_bytes`,
// not_supported for anything but a regular file. For a caller that opened
// the file itself (without following a link, say).
std::expected<std::string, std::error_code> read_open_file(int fd, uint64_t max_bytes);

}  // namespace vemora
