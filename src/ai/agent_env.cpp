/*
 * Gathers what this machine offers for local AI into one record that can be written as JSON.
 * detect_local_ai_env asks the model server for its models, then looks for node and npm, then
 * walks the agent presets. The npm finding flows into detect_agents, where it decides whether an
 * agent can be installed by a click. Failures along the way become empty or false fields, not
 * errors.
 */
#include "ai/agent_env.h"

#include <array>
#include <system_error>

#include "ai/agent_run.h"
#include "base/path_text.h"
#include "base/white_space.h"
#include "platform/home_dir.h"

namespace vemora {
namespace {

namespace fs = std::filesystem;

// node answers "-v" at once; one that does not within this is taken as
// missing rather than holding the settings page.
constexpr uint32_t kNodeVersionLimitSec = 3;

// A path that cannot be examined, for instance for lack of rights, counts as absent.
bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

std::string npm_install_command(std::string_view package) {
  std::string line = "npm install -g ";
  line += package;
  return line;
}

// The two halves are independent. node must run and print something, so one that hangs or prints
// only blanks leaves node_ok false; npm only has to be found and is not run.
InstallEnv detect_node_env(const CommandFinder& find) {
  InstallEnv env;
  if (const std::optional<fs::path> node = find("node")) {
    AgentReply version = run_agent_once(node->native(), {"-v"}, std::nullopt, kNodeVersionLimitSec);
    if (version) {
      const std::string_view text = trim_white_space(*version);
      if (!text.empty()) env.node_version = std::string(text);
    }
  }
  env.node_ok = env.node_version.has_value();
  if (const std::optional<fs::path> npm = find("npm")) {
    env.npm_ok = true;
    env.npm_path = path_text(*npm);
  }
  return env;
}

bool desktop_app_found(const AgentPreset& preset) {
  // A preset without any hints is answered before the home folder is looked up.
  if (preset.desktop_apps.empty() && preset.config_dirs.empty()) return false;
  const std::optional<fs::path> home = home_dir();
  std::vector<fs::path> app_folders{"/Applications"};
  // Without a home folder the configuration folders cannot be checked, and only "/Applications" is
  // left to search.
  if (home) {
    app_folders.push_back(*home / "Applications");
    for (std::string_view dir : preset.config_dirs) {
      if (path_exists(*home / dir)) return true;
    }
  }
  for (std::string_view app : preset.desktop_apps) {
    for (const fs::path& folder : app_folders) {
      if (path_exists(folder / app)) return true;
    }
  }
  return false;
}

// Gives one entry per row, in row order. Each row needs at least one program name, because front()
// is taken when no program is found.
std::vector<DetectedAgent> detect_agents(const std::vector<AgentPreset>& rows, const InstallEnv& install_env) {
  std::vector<DetectedAgent> agents;
  agents.reserve(rows.size());
  for (const AgentPreset& row : rows) {
    const auto found = resolve_preset_binary(row.binaries);
    DetectedAgent agent;
    agent.id = row.id;
    agent.name = row.name;
    agent.protocol = row.protocol;
    agent.summary = row.summary;
    agent.path = found ? path_text(found->second) : std::string();
    agent.available = found.has_value();
    agent.command = agent.path.empty() ? std::string(row.binaries.front()) : agent.path;
    agent.default_args = agent.available ? std::string(row.default_args) : std::string();
    agent.desktop_app_found = desktop_app_found(row);
    agent.desktop_app_name = agent.desktop_app_found ? std::string(row.desktop_app_name) : std::string();
    agent.install_package = row.package_name;
    agent.install_command = row.package_name.empty() ? std::string() : npm_install_command(row.package_name);
    // Needs both a package to install and an npm to install it with; node_ok plays no part.
    agent.can_auto_install = !row.package_name.empty() && install_env.npm_ok;
    agents.push_back(std::move(agent));
  }
  return agents;
}

// `find` serves only node and npm. The agents' own programs are looked up by
// resolve_preset_binary, so a substitute finder does not change them.
LocalAiEnv detect_local_ai_env(const AiHttp& http, std::string_view ollama_url, const CommandFinder& find) {
  LocalAiEnv env;
  env.ollama_url = ollama_url;
  // The reason a list failed is of no use here: the page only offers what
  // was found.
  if (auto models = list_local_models(http, ollama_url)) env.models = std::move(*models);
  env.ollama_ok = !env.models.empty();
  // Must come before detect_agents, which reads npm_ok from it.
  env.install_env = detect_node_env(find);
  env.agents = detect_agents(agent_presets(), env.install_env);
  return env;
}

std::string local_ai_env_json(const LocalAiEnv& env) { return json::to_compact(env); }

}  // namespace vemora
