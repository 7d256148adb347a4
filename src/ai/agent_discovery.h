#pragma once
// Where agent programs are looked for, and the surroundings every agent
// child process gets: its PATH and its private working folder.
//
// Nothing is cached: every call reads the environment and the file system
// again. A folder that cannot be read contributes nothing.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vemora {

// The folders searched for agent programs, node and npm, in order: the
// current PATH's absolute entries, the usual program folders, those under
// the home folder and the Node.js version managers' (newest first), each
// only at its first place.
std::vector<std::filesystem::path> agent_search_dirs();

// The first regular, executable file named `name` in agent_search_dirs.
std::optional<std::filesystem::path> find_command(std::string_view name);

// The PATH every agent child gets: agent_search_dirs joined by ":". When a
// folder's name holds ":" (it cannot be joined), the current PATH.
std::string agent_path_env();

// The working folder of every agent child, created when missing: private
// to this user (mode 0700, a real folder we own), under $XDG_RUNTIME_DIR,
// else under the cache folder. Never a fixed name in the shared temporary
// folder, where another user could leave what an agent reads. The error is
// a description for the start-failure text.
std::expected<std::filesystem::path, std::string> agent_work_dir();

}  // namespace vemora
