/*
 * Spawns a program from an argument vector and returns once it has started or failed to.
 * Attributes and file actions are prepared first, then handed to posix_spawnp, and a detached
 * thread waits for the child.
 */
#include "platform/launch_detached.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace vemora {
namespace {

// Owns the spawn attributes and file actions so every path releases them.
struct SpawnSetup {
  posix_spawnattr_t attr{};
  posix_spawn_file_actions_t actions{};
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::expected<void, std::string> launch_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return std::unexpected(std::string("no program given"));

  SpawnSetup setup;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  // The mask and default signals set above take effect only with their flags given here.
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // These pointers borrow the strings of argv, which stay alive through the spawn call.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // The error comes back as the return value, not through errno.
  const int err = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (err != 0) return std::unexpected(argv.front() + ": " + std::strerror(err));

  // The pid is captured by value because this thread outlives the call; waitpid is repeated when a
  // signal interrupts it.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace vemora
