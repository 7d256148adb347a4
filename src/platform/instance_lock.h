#pragma once
// The single-instance lock of a data folder: the file "vemora.lock" beside
// the store, held with flock(2) for the life of the running program and
// holding the address a second copy uses to reach it.
//
// Each data folder has its own lock, so copies of the program on different
// folders (tests running side by side) never meet. The kernel lets go of the
// lock when the holder dies, so a crash leaves no stale lock behind.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/identity.h"

namespace vemora {


// Where the running copy listens.
struct RunningInstance {
  uint16_t port = 0;
  std::string token;
};

class InstanceLock {
 public:
  // Takes the lock of `folder`, creating the folder (0700) and the file
  // (0600) when missing. Nothing when another live process holds it; an
  // error text when the file cannot be opened or locked.
  static std::expected<std::optional<InstanceLock>, std::string> try_acquire(const std::filesystem::path& folder);

  // What the holder of the lock of `folder` wrote; none while it has not
  // written yet or the content is not readable.
  static std::optional<RunningInstance> read_running(const std::filesystem::path& folder);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  // Empties the file, so the token does not outlive the program, and lets
  // go of the lock.
  ~InstanceLock();

  // Replaces the content with {"port": N, "token": "..."}.
  std::expected<void, std::string> publish(const RunningInstance& running);

 private:
  explicit InstanceLock(int fd) : fd_(fd) {}
  void release();

  int fd_ = -1;
};

}  // namespace vemora
