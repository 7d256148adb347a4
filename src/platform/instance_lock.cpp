/*
 * Guards a data folder with a non-blocking flock on one file, which also carries the holder's port
 * and token as JSON. A caller takes the lock with try_acquire and then writes its address with
 * publish; a copy that got an empty result can call read_running, which takes no lock. The object
 * owns the descriptor, and release, reached from the destructor and move assignment, empties the
 * file before closing it.
 */
#include "platform/instance_lock.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/file_system.h"

namespace vemora {

namespace {

std::string system_error(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

std::filesystem::path lock_path(const std::filesystem::path& folder) { return folder / kInstanceLockFileName; }

}  // namespace

std::expected<std::optional<InstanceLock>, std::string> InstanceLock::try_acquire(
    const std::filesystem::path& folder) {
  RealFileSystem fs;
  if (auto made = fs.create_folders(folder); !made)
    return std::unexpected("cannot create " + folder.string() + ": " + made.error().message());

  std::filesystem::path path = lock_path(folder);
  // Close-on-exec: a child process must not carry the lock on after we die.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(system_error("cannot open", path));
  // Owning the descriptor from here on closes it on each early return below.
  InstanceLock lock(fd);
  // The mode given to open applies only to a file it creates, so an existing one is narrowed here,
  // before a token is written.
  if (::fchmod(fd, 0600) != 0) return std::unexpected(system_error("cannot restrict", path));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::optional<InstanceLock>();
    return std::unexpected(system_error("cannot lock", path));
  }
  return std::optional<InstanceLock>(std::move(lock));
}

std::optional<RunningInstance> InstanceLock::read_running(const std::filesystem::path& folder) {
  RealFileSystem fs;
  // The file holds one short line; a bigger one is not ours.
  auto text = fs.read_file(lock_path(folder), 64 * 1024);
  if (!text) return std::nullopt;
  // Malformed or empty text gives a discarded value instead of throwing, and the object check
  // below turns it away.
  nlohmann::json doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  auto port = doc.find("port");
  auto token = doc.find("token");
  if (port == doc.end() || !port->is_number_unsigned() || token == doc.end() || !token->is_string())
    return std::nullopt;
  uint64_t p = port->get<uint64_t>();
  // Checked at 64 bits before narrowing: 65537 would otherwise become port 1.
  if (p == 0 || p > std::numeric_limits<uint16_t>::max()) return std::nullopt;
  RunningInstance running{static_cast<uint16_t>(p), token->get<std::string>()};
  if (running.token.empty()) return std::nullopt;
  return running;
}

// The source is left at -1, so its destructor neither empties the file nor closes the descriptor.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() { release(); }

void InstanceLock::release() {
  if (fd_ < 0) return;
  // Only the holder may empty the file: a copy that failed to take the lock
  // must leave the running one's address alone.
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) (void)::ftruncate(fd_, 0);
  ::close(fd_);
  fd_ = -1;
}

std::expected<void, std::string> InstanceLock::publish(const RunningInstance& running) {
  std::string text = nlohmann::json{{"port", running.port}, {"token", running.token}}.dump() + "\n";
  // Emptied first so that a shorter record leaves no tail of the old one; a reader arriving before
  // the write gets none.
  if (::ftruncate(fd_, 0) != 0) return std::unexpected(std::string("cannot empty the lock file: ") + std::strerror(errno));
  size_t written = 0;
  while (written < text.size()) {
    // A short write resumes at its offset: after 40 of 60 bytes, the next call writes 20 at offset
    // 40.
    ssize_t n = ::pwrite(fd_, text.data() + written, text.size() - written, static_cast<off_t>(written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string("cannot write the lock file: ") + std::strerror(errno));
    written += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace vemora
