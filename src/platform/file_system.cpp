#include "platform/file_system.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vemora {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

std::unexpected<std::error_code> fail() { return std::unexpected(last_error()); }

// Closes a descriptor once, keeping the first error seen.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // close() can report a failed delayed write, so a writer must check it.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Makes the pages of a large buffer present at once (MADV_POPULATE_WRITE,
// Linux 5.14); where that is not available they fault in as they are used.
void populate(char* data, size_t size) {
#ifdef MADV_POPULATE_WRITE
  constexpr size_t kWorthIt = 256 * 1024;
  if (size < kWorthIt) return;
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + page - 1) / page * page;
  const uintptr_t last = (reinterpret_cast<uintptr_t>(data) + size) / page * page;
  if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace

bool is_not_found(const std::error_code& ec) {
  // A path through something that is not a folder cannot name a file either.
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

std::expected<std::string, std::error_code> RealFileSystem::read_file(const std::filesystem::path& path,
                                                                      uint64_t max_bytes) {
  // Without O_NONBLOCK the open of a pipe waits for a writer that may never
  // come; on a regular file the flag changes nothing.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return fail();
  return read_open_file(fd.get(), max_bytes);
}

std::expected<std::string, std::error_code> read_open_file(int fd, uint64_t max_bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail();
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_supported));
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > max_bytes) {
    return std::unexpected(std::make_error_code(std::errc::file_too_large));
  }
  // Read straight into a buffer of the file's size. A large buffer is made
  // present in one call: taken page by page, its first touches would fault
  // once for every 4 KB, which at start-up costs more than the copy itself.
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  populate(out.data(), out.capacity());
  out.resize(static_cast<size_t>(st.st_size));
  size_t filled = 0;
  for (;;) {
    char spare[4096];
    // Once the buffer is full, a file that grew since fstat goes on in the
    // spare buffer, bounded all the same.
    const bool full = filled == out.size();
    char* into = full ? spare : out.data() + filled;
    const size_t room = full ? sizeof spare : out.size() - filled;
    const ssize_t n = ::read(fd, into, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    if (n == 0) break;
    if (filled + static_cast<size_t>(n) > max_bytes) {
      return std::unexpected(std::make_error_code(std::errc::file_too_large));
    }
    if (full) out.append(spare, static_cast<size_t>(n));
    filled += static_cast<size_t>(n);
  }
  out.resize(filled);
  return out;
}

std::expected<void, std::error_code> FileSystem::write_file_pieces(const std::filesystem::path& path,
                                                                   std::span<const std::string_view> pieces,
                                                                   Durability durability) {
  size_t total = 0;
  for (std::string_view p : pieces) total += p.size();
  std::string bytes;
  bytes.reserve(total);
  for (std::string_view p : pieces) bytes.append(p);
  return write_file(path, bytes, durability);
}

std::expected<void, std::error_code> FileSystem::write_file_stream(const std::filesystem::path& path,
                                                                   const NextStretch& next, Durability durability) {
  std::string bytes;
  while (std::optional<std::string_view> stretch = next()) bytes.append(*stretch);
  return write_file(path, bytes, durability);
}

std::expected<std::unique_ptr<WrittenFile>, std::error_code> FileSystem::write_file_kept(
    const std::filesystem::path& path, const NextWriteStretch& next, const WrittenFile* /*from*/,
    Durability durability) {
  bool copy_asked = false;
  auto written = write_file_stream(
      path,
      [&]() -> std::optional<std::string_view> {
        std::optional<WriteStretch> stretch = next();
        if (!stretch) return std::nullopt;
        if (stretch->copy_length != 0) {
          copy_asked = true;
          return std::nullopt;
        }
        return stretch->text;
      },
      durability);
  if (!written) return std::unexpected(written.error());
  if (copy_asked) return std::unexpected(copy_source_changed());
  return nullptr;
}

namespace {

// Creates `path` afresh for write_file (see there) with the permission bits
// `mode`: the descriptor, or the error. A file kept to copy from later is
// opened for reading too.
std::expected<int, std::error_code> create_new_file(const std::filesystem::path& path, FileMode mode,
                                                    bool readable = false) {
  // Whatever an earlier run, or anyone else, left at our name goes: a link
  // kept there would fail every later write. unlink removes the link's own
  // entry and never follows it. Only a folder is not ours to clear.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::file_exists));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail();
  } else if (errno != ENOENT) {
    return fail();
  }
  // O_EXCL never follows a link, whatever was planted since the check above.
  Fd fd(::open(path.c_str(), (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail();
  // The umask may have taken bits away, and the file may take another's
  // place by a rename, so its mode is exactly the one asked for. Set through
  // the descriptor, it reaches this very file, whatever stands at the name
  // by now.
  if (::fchmod(fd.get(), static_cast<mode_t>(mode & 07777)) != 0) return fail();
  return fd.release();
}

// Flushes when asked and closes, as write_file ends.
std::expected<void, std::error_code> finish_file(Fd& fd, Durability durability) {
  if (durability == Durability::Flushed && ::fsync(fd.get()) != 0) return fail();
  if (!fd.close()) return fail();
  return {};
}

}  // namespace

namespace {

// Writes every piece in order, as many at a time as one call takes; a short
// write goes on from the byte where it stopped.
std::expected<void, std::error_code> write_all(int fd, std::span<const std::string_view> pieces) {
  std::vector<iovec> left;
  left.reserve(pieces.size());
  for (std::string_view p : pieces) {
    if (!p.empty()) left.push_back({const_cast<char*>(p.data()), p.size()});
  }
  size_t at = 0;
  while (at < left.size()) {
    const int count = static_cast<int>(std::min<size_t>(left.size() - at, IOV_MAX));
    const ssize_t n = ::writev(fd, left.data() + at, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    auto done = static_cast<size_t>(n);
    while (at < left.size() && done >= left[at].iov_len) done -= left[at++].iov_len;
    if (done > 0) {
      left[at].iov_base = static_cast<char*>(left[at].iov_base) + done;
      left[at].iov_len -= done;
    }
  }
  return {};
}

// write_file and its pieces: a new file with the bits `mode`.
std::expected<void, std::error_code> write_new_file(const std::filesystem::path& path,
                                                    std::span<const std::string_view> pieces, Durability durability,
                                                    FileMode mode) {
  auto created = create_new_file(path, mode);
  if (!created) return std::unexpected(created.error());
  Fd fd(*created);
  if (auto written = write_all(fd.get(), pieces); !written) return written;
  return finish_file(fd, durability);
}

}  // namespace

std::expected<void, std::error_code> RealFileSystem::write_file(const std::filesystem::path& path,
                                                                std::string_view bytes, Durability durability,
                                                                FileMode mode) {
  return write_new_file(path, std::span<const std::string_view>(&bytes, 1), durability, mode);
}

std::expected<void, std::error_code> RealFileSystem::write_file_pieces(const std::filesystem::path& path,
                                                                       std::span<const std::string_view> pieces,
                                                                       Durability durability) {
  return write_new_file(path, pieces, durability, kOwnerOnly);
}

std::expected<void, std::error_code> RealFileSystem::write_file_stream(const std::filesystem::path& path,
                                                                       const NextStretch& next,
                                                                       Durability durability) {
  auto created = create_new_file(path, kOwnerOnly);
  if (!created) return std::unexpected(created.error());
  Fd fd(*created);
  while (std::optional<std::string_view> stretch = next()) {
    if (auto written = write_all(fd.get(), std::span<const std::string_view>(&*stretch, 1)); !written) return written;
  }
  return finish_file(fd, durability);
}

namespace {

// Closes descriptors on a thread of its own. The last descriptor of a file
// whose name is gone frees the file's pages as it closes: for a kept store
// file at five years that is 29 MB of page cache, several milliseconds of
// kernel work that a command's answer need not wait for. Never destroyed:
// what is still queued at exit is closed by the exit.
class LateCloser {
 public:
  static void close(int fd) {
    static auto* closer = new LateCloser();
    closer->push(fd);
  }

 private:
  LateCloser() { std::thread([this] { run(); }).detach(); }
  void push(int fd) {
    {
      std::lock_guard lock(mutex_);
      fds_.push_back(fd);
    }
    wake_.notify_one();
  }
  [[noreturn]] void run() {
    std::vector<int> taken;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !fds_.empty(); });
        taken.swap(fds_);
      }
      for (int fd : taken) ::close(fd);
      taken.clear();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> fds_;
};

// A file write_file_kept wrote, open for reading, with what fstat said of it
// once it was written. Letting it go closes it on the closing thread,
// unchecked: a delayed write that failed would have failed the sync a save
// asks for before the file was kept.
class RealWrittenFile final : public WrittenFile {
 public:
  RealWrittenFile(int fd, const struct stat& st) : fd_(fd), size_(st.st_size), modified_(st.st_mtim) {}
  ~RealWrittenFile() override { LateCloser::close(fd_.release()); }
  RealWrittenFile(const RealWrittenFile&) = delete;
  RealWrittenFile& operator=(const RealWrittenFile&) = delete;
  int fd() const { return fd_.get(); }
  uint64_t size() const { return static_cast<uint64_t>(size_); }
  bool unchanged() const override {
    struct stat st {};
    return ::fstat(fd_.get(), &st) == 0 && st.st_size == size_ && st.st_mtim.tv_sec == modified_.tv_sec &&
           st.st_mtim.tv_nsec == modified_.tv_nsec;
  }

 private:
  Fd fd_;
  off_t size_;
  struct timespec modified_;
};

std::unexpected<std::error_code> source_changed() {
  return std::unexpected(copy_source_changed());
}

// Copies `length` bytes at `offset` of the kept file to the end of `to`:
// inside the kernel where the file system can, by reading and writing where
// it cannot. A source shorter than asked, or one that cannot be read, is
// copy_source_changed(); a failure to write is the write's own error.
std::expected<void, std::error_code> copy_stretch(const RealWrittenFile& from, uint64_t offset, uint64_t length,
                                                  int to) {
  if (offset > from.size() || length > from.size() - offset) return source_changed();
  auto at = static_cast<off_t>(offset);
  uint64_t left = length;
  while (left > 0) {
    const ssize_t n = ::copy_file_range(from.fd(), &at, to, nullptr, left, 0);
    if (n > 0) {
      left -= static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return source_changed();
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) return fail();
    break;
  }
  std::string buffer(std::min<uint64_t>(left, uint64_t{256} << 10), '\0');
  while (left > 0) {
    const ssize_t n = ::pread(from.fd(), buffer.data(), std::min<uint64_t>(left, buffer.size()), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return source_changed();
    const std::string_view got(buffer.data(), static_cast<size_t>(n));
    if (auto written = write_all(to, std::span<const std::string_view>(&got, 1)); !written) return written;
    at += n;
    left -= static_cast<uint64_t>(n);
  }
  return {};
}

}  // namespace

std::expected<std::unique_ptr<WrittenFile>, std::error_code> RealFileSystem::write_file_kept(
    const std::filesystem::path& path, const NextWriteStretch& next, const WrittenFile* from,
    Durability durability) {
  // Only a file this class wrote, still holding what was written, can be
  // copied from; any other fails before anything is written.
  const auto* source = dynamic_cast<const RealWrittenFile*>(from);
  if (from != nullptr && (source == nullptr || !source->unchanged())) return source_changed();
  auto created = create_new_file(path, kOwnerOnly, true);
  if (!created) return std::unexpected(created.error());
  Fd fd(*created);
  while (std::optional<WriteStretch> stretch = next()) {
    if (stretch->copy_length == 0) {
      if (auto written = write_all(fd.get(), std::span<const std::string_view>(&stretch->text, 1)); !written) {
        return std::unexpected(written.error());
      }
      continue;
    }
    if (source == nullptr) return source_changed();
    if (auto copied = copy_stretch(*source, stretch->copy_offset, stretch->copy_length, fd.get()); !copied) {
      return std::unexpected(copied.error());
    }
  }
  // Written to in place while it was copied from: what was copied may be
  // neither the old text nor the new.
  if (source != nullptr && !source->unchanged()) return source_changed();
  if (durability == Durability::Flushed && ::fsync(fd.get()) != 0) return fail();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail();
  return std::make_unique<RealWrittenFile>(fd.release(), st);
}

std::expected<void, std::error_code> RealFileSystem::rename(const std::filesystem::path& from,
                                                            const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail();
  return {};
}

std::expected<void, std::error_code> RealFileSystem::rename_no_replace(const std::filesystem::path& from,
                                                                       const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return fail();
  // A file system without the atomic form: check, then move. Only the load
  // moves files aside, before anything else runs, so nothing races the check.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return std::unexpected(std::make_error_code(std::errc::file_exists));
  if (errno != ENOENT) return fail();
  return rename(from, to);
}

std::expected<void, std::error_code> RealFileSystem::sync_folder(const std::filesystem::path& folder) {
  Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail();
  if (::fsync(fd.get()) != 0) return fail();
  return {};
}

std::expected<void, std::error_code> RealFileSystem::create_folders(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  if (errno == EEXIST) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return fail();
    if (!S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    return {};
  }
  if (errno != ENOENT) return fail();
  const std::filesystem::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return fail();
  if (auto made = create_folders(parent); !made) return made;
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  // Another process may have made it in between.
  if (errno == EEXIST) return create_folders(folder);
  return fail();
}

std::expected<void, std::error_code> RealFileSystem::remove(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail();
  return {};
}

std::expected<std::vector<std::string>, std::error_code> RealFileSystem::list_folder(
    const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return fail();
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return std::unexpected(std::error_code(error, std::system_category()));
  return names;
}

std::expected<FileInfo, std::error_code> RealFileSystem::metadata(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail();
  FileInfo info;
  info.kind = S_ISREG(st.st_mode) ? FileKind::File : S_ISDIR(st.st_mode) ? FileKind::Folder : FileKind::Other;
  info.size = static_cast<uint64_t>(st.st_size);
  info.device = static_cast<uint64_t>(st.st_dev);
  info.inode = static_cast<uint64_t>(st.st_ino);
  info.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  return info;
}

}  // namespace vemora
