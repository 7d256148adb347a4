/*
 * Finds agent programs on disk and prepares the PATH and working folder their processes get.
 * agent_search_dirs builds one ordered folder list from the environment, fixed places and the home
 * folder, then drops repeats. find_command takes the first match in that list, and agent_path_env
 * joins the same list, so a child normally searches the places it was found in. agent_work_dir
 * stands apart: it picks a base folder and lets private_folder create and check it.
 */
#include "ai/agent_discovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "platform/home_dir.h"
#include "platform/process_runner.h"

namespace vemora {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kFixedDirs = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"};
// Relative to the home folder. ".npm-global/bin" has to stay in step with the --prefix that
// npm_install_args passes, or a command installed there would be found only if PATH names that
// folder.
constexpr std::array<std::string_view, 8> kHomeDirs = {
    ".local/bin", ".kimi-code/bin", ".opencode/bin", ".npm-global/bin",
    ".volta/bin", ".bun/bin",       ".cargo/bin",    ".fnm/bin",
};
constexpr std::string_view kNvmVersions = ".nvm/versions/node";
constexpr std::array<std::string_view, 2> kFnmVersions = {".local/share/fnm/node-versions",
                                                          "Library/Application Support/fnm/node-versions"};
constexpr std::string_view kAppFolder = "com.moravi.desktop";
constexpr std::string_view kWorkFolder = "ai-work";

// An empty variable counts as unset, so callers may look at front() without a check of their own.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// A Node.js version folder's name ("v20.11.1") as numbers, for ordering;
// a piece that is not a number counts as 0.
std::vector<uint64_t> version_key(const fs::path& folder) {
  std::string_view name = folder.filename().native();
  while (name.starts_with('v')) name.remove_prefix(1);
  std::vector<uint64_t> key;
  for (;;) {
    const size_t dot = name.find('.');
    std::string_view piece = name.substr(0, dot);
    // from_chars accepts no leading plus sign, so it is taken off first: "+5" counts as 5.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The whole piece must be digits: "1-rc" stops early and counts as 0, as does a number too
    // large for 64 bits.
    key.push_back(error == std::errc() && end == piece.data() + piece.size() && !piece.empty() ? value : 0);
    if (dot == std::string_view::npos) break;
    name.remove_prefix(dot + 1);
  }
  return key;
}

// The entries of a folder that can be read; nothing when it cannot be.
std::vector<fs::directory_entry> entries_of(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return entries;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // A failure part way keeps the entries read so far.
    if (ec) break;
    entries.push_back(*it);
  }
  return entries;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Makes `folder` (and its missing parents) and holds it to a private folder
// of ours: no link, our own, reachable by nobody else.
std::expected<fs::path, std::string> private_folder(const fs::path& folder) {
  std::error_code ec;
  // The error is left aside because mkdir below fails too when a parent is missing, and that
  // failure is the one returned.
  fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(std::system_category().message(errno));
  struct stat info{};
  // lstat looks at the name itself, so a link to a folder fails the S_ISDIR test instead of
  // passing for its target.
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(std::system_category().message(errno));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(folder.string() + " is not a folder");
  if (info.st_uid != ::geteuid()) return std::unexpected(folder.string() + " belongs to another user");
  // The mask takes in the set-id and sticky bits, so 02700 is reset as well as 0755.
  if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    return std::unexpected(std::system_category().message(errno));
  }
  return folder;
}

// A folder's components without the empty one a trailing "/" leaves, so
// "/usr/bin/", "/usr//bin" and "/usr/bin" are one folder.
std::vector<std::string> folder_components(const fs::path& folder) {
  // Only the text is compared: links and ".." are not resolved, so "/a/../b" and "/b" stay two
  // folders.
  std::vector<std::string> parts;
  for (const fs::path& part : folder) {
    if (!part.empty()) parts.push_back(part.native());
  }
  return parts;
}

}  // namespace

std::vector<fs::path> agent_search_dirs() {
  std::vector<fs::path> dirs;
  if (const char* path = std::getenv("PATH")) dirs = absolute_path_entries(path);
  for (std::string_view dir : kFixedDirs) dirs.emplace_back(dir);

  if (const std::optional<fs::path> home = home_dir()) {
    for (std::string_view dir : kHomeDirs) dirs.push_back(*home / dir);

    std::vector<fs::path> nvm;
    for (const fs::directory_entry& entry : entries_of(*home / kNvmVersions)) {
      if (is_folder(entry.path())) nvm.push_back(entry.path());
    }
    // Keys compare number by number, so {20, 11, 1} ranks above {9, 0, 0}, which text order would
    // reverse. The list is sorted upwards, then turned round for newest first.
    std::stable_sort(nvm.begin(), nvm.end(),
                     [](const fs::path& a, const fs::path& b) { return version_key(a) < version_key(b); });
    std::reverse(nvm.begin(), nvm.end());
    for (const fs::path& version : nvm) dirs.push_back(version / "bin");

    for (std::string_view versions : kFnmVersions) {
      std::vector<fs::path> fnm;
      for (const fs::directory_entry& entry : entries_of(*home / versions)) {
        fs::path bin = entry.path() / "installation" / "bin";
        // A version counts here only when its bin folder exists; for nvm above, the version folder
        // alone is enough.
        if (is_folder(bin)) fnm.push_back(std::move(bin));
      }
      std::sort(fnm.begin(), fnm.end());
      std::reverse(fnm.begin(), fnm.end());
      dirs.insert(dirs.end(), fnm.begin(), fnm.end());
    }
  }

  // The first spelling wins: with "/usr/bin/" in PATH, the later "/usr/bin" from kFixedDirs is
  // dropped. Earlier folders take precedence in find_command, so this order must survive.
  std::vector<fs::path> unique;
  std::vector<std::vector<std::string>> seen;
  for (fs::path& dir : dirs) {
    std::vector<std::string> parts = folder_components(dir);
    if (std::find(seen.begin(), seen.end(), parts) != seen.end()) continue;
    seen.push_back(std::move(parts));
    unique.push_back(std::move(dir));
  }
  return unique;
}

std::optional<fs::path> find_command(std::string_view name) {
  // A name with "/" could lead out of the searched folders; joining an absolute one would even
  // replace the folder altogether.
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  for (const fs::path& dir : agent_search_dirs()) {
    fs::path candidate = dir / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string agent_path_env() {
  std::string joined;
  for (const fs::path& dir : agent_search_dirs()) {
    // PATH has no way to escape a ":", so one such folder gives up the whole joined list; with
    // PATH unset the result is empty.
    if (dir.native().find(':') != std::string::npos) {
      const char* current = std::getenv("PATH");
      return current == nullptr ? std::string() : std::string(current);
    }
    if (!joined.empty()) joined += ':';
    joined += dir.native();
  }
  return joined;
}

std::expected<fs::path, std::string> agent_work_dir() {
  if (auto runtime = env_text("XDG_RUNTIME_DIR"); runtime && runtime->front() == '/') {
    // Once the runtime folder is chosen, a failure there is returned as it is; the cache folder is
    // not tried instead.
    return private_folder(fs::path(*runtime) / kAppFolder / kWorkFolder);
  }
  fs::path cache;
  // A relative value is passed over like a missing one, since it would depend on the current
  // folder.
  if (auto xdg_cache = env_text("XDG_CACHE_HOME"); xdg_cache && xdg_cache->front() == '/') {
    cache = *xdg_cache;
  } else if (auto home = home_dir(); home && home->is_absolute()) {
    cache = *home / ".cache";
  } else {
    return std::unexpected(std::string("no private folder for agents (neither XDG_RUNTIME_DIR nor HOME is set)"));
  }
  return private_folder(cache / kAppFolder / kWorkFolder);
}

}  // namespace vemora
