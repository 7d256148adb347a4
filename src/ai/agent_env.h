#pragma once
// What this computer offers for local AI, asked before the user picks one:
// the local model server and its models, the agent programs of the preset
// table, their desktop apps, and whether Node.js and npm are there for a
// one-click install. Detection only looks: nothing is stored or cached, and
// every call asks afresh.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_discovery.h"
#include "ai/agent_presets.h"
#include "ai/ai_http.h"
#include "base/json/record.h"

namespace vemora {

struct InstallEnv {
  bool node_ok = false;                     // node answered with a version
  std::optional<std::string> node_version;  // that answer, trimmed
  bool npm_ok = false;                      // an npm program was found
  std::optional<std::string> npm_path;
  bool operator==(const InstallEnv&) const = default;
};

struct DetectedAgent {
  std::string id;
  std::string name;
  std::string protocol;
  std::string summary;
  std::string command;  // the found program's path, else the first program name
  std::string path;     // the found program's path, or ""
  bool available = false;
  std::string default_args;  // the preset's, when available
  bool desktop_app_found = false;
  std::string desktop_app_name;  // the preset's, when its desktop app was found
  std::string install_package;   // may be ""
  std::string install_command;   // "npm install -g {}", or "" without a package
  bool can_auto_install = false;
  bool operator==(const DetectedAgent&) const = default;
};

struct LocalAiEnv {
  bool ollama_ok = false;  // the model server listed at least one model
  std::string ollama_url;  // as asked, not corrected
  std::vector<std::string> models;
  std::vector<DetectedAgent> agents;  // one per preset, in table order
  InstallEnv install_env;
  bool operator==(const LocalAiEnv&) const = default;
};

// Where a program is looked for; find_command outside tests.
using CommandFinder = std::function<std::optional<std::filesystem::path>(std::string_view name)>;

// node and npm: node is run once with "-v" (at most 3 s) through the
// one-shot agent runner. Blocks for as long as node takes.
InstallEnv detect_node_env(const CommandFinder& find = find_command);

// Whether the preset's desktop app has been used here: one of its
// configuration folders in the home folder, else one of its app bundles in
// "/Applications" or "~/Applications" (macOS places, found nowhere else).
bool desktop_app_found(const AgentPreset& preset);

std::vector<DetectedAgent> detect_agents(const std::vector<AgentPreset>& rows, const InstallEnv& install_env);

// The whole picture: the model list of the server at `ollama_url` (a
// failure gives none), node and npm, and the nine agents.
LocalAiEnv detect_local_ai_env(const AiHttp& http, std::string_view ollama_url,
                               const CommandFinder& find = find_command);

std::string local_ai_env_json(const LocalAiEnv& env);

// "npm install -g {}" with the package: the line a user can run by hand.
std::string npm_install_command(std::string_view package);

}  // namespace vemora

// Written only, in these key orders.
template <>
struct vemora::json::Record<vemora::InstallEnv> {
  using T = vemora::InstallEnv;
  static constexpr std::string_view name = "InstallEnv";
  static constexpr auto fields = field_list(
      field("nodeOk", &T::node_ok),
      field("nodeVersion", &T::node_version),
      field("npmOk", &T::npm_ok),
      field("npmPath", &T::npm_path)
  );
};

template <>
struct vemora::json::Record<vemora::DetectedAgent> {
  using T = vemora::DetectedAgent;
  static constexpr std::string_view name = "DetectedAgent";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("name", &T::name),
      field("protocol", &T::protocol),
      field("summary", &T::summary),
      field("command", &T::command),
      field("path", &T::path),
      field("available", &T::available),
      field("defaultArgs", &T::default_args),
      field("desktopAppFound", &T::desktop_app_found),
      field("desktopAppName", &T::desktop_app_name),
      field("installPackage", &T::install_package),
      field("installCommand", &T::install_command),
      field("canAutoInstall", &T::can_auto_install)
  );
};

template <>
struct vemora::json::Record<vemora::LocalAiEnv> {
  using T = vemora::LocalAiEnv;
  static constexpr std::string_view name = "LocalAiEnv";
  static constexpr auto fields = field_list(
      field("ollamaOk", &T::ollama_ok),
      field("ollamaUrl", &T::ollama_url),
      field("models", &T::models),
      field("agents", &T::agents),
      field("installEnv", &T::install_env)
  );
};
