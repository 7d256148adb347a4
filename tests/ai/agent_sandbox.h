#pragma once
// Surroundings for tests that run real agent programs: a temporary home
// folder, a private runtime folder (where the agents' working folder goes)
// and a folder of programs first on PATH, where a test puts fake agents
// under the names it needs. The fake agents are scripts in tests/fixtures.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ai/agent_discovery.h"
#include "platform/child_process.h"
#include "platform/scoped_env.h"
#include "platform/temp_folder.h"

namespace vemora::testing {

inline std::filesystem::path fixtures_dir() { return std::filesystem::path(VEMORA_TEST_DATA_DIR) / ".." / "fixtures"; }
inline std::string fake_agent(std::string_view name) { return (fixtures_dir() / "agents" / name).string(); }
inline std::string acp_peer(std::string_view name) { return (fixtures_dir() / "acp_peer" / name).string(); }

// "arg[...]" lines, as the fake agents print their arguments.
inline std::string args_text(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += "arg[" + a + "]\n";
  return text;
}

inline bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class AgentSandbox {
 public:
  AgentSandbox() {
    std::filesystem::create_directories(bin());
    std::filesystem::create_directories(home());
  }

  std::filesystem::path bin() const { return root_ / "bin"; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path work_dir() const { return root_ / "run" / "com.moravi.desktop" / "ai-work"; }
  std::filesystem::path file(std::string_view name) const { return root_ / name; }

  // Puts `target` on PATH as `name`.
  void install(std::string_view name, const std::string& target) const {
    std::filesystem::create_symlink(target, bin() / name);
  }

  // What tests/fixtures/agents/report_agent answers when it was given
  // `args` and `input` in this sandbox.
  std::string report(const std::vector<std::string>& args, std::string_view input) const {
    return args_text(args) + "path[" + agent_path_env() + "]\npwd[" + work_dir().string() + "]\n" +
           "sigpipe[default]\nstdin[" + std::string(input) + "]";
  }

  // The numbers a fake agent wrote to a file, once it has.
  std::vector<pid_t> pids_in(const std::filesystem::path& file) const {
    std::vector<pid_t> pids;
    wait_for([&] {
      std::ifstream in(file);
      std::string line;
      return static_cast<bool>(std::getline(in, line));
    });
    std::ifstream in(file);
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
  }

 private:
  TempFolder root_;
  ScopedEnv home_{"HOME", (root_ / "home").string()};
  ScopedEnv profile_{"USERPROFILE", std::nullopt};
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", (root_ / "run").string()};
  ScopedEnv path_{"PATH", (root_ / "bin").string() + ":/usr/local/bin:/usr/bin:/bin"};
};

}  // namespace vemora::testing
