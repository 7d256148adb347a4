#pragma once
// The agent programs the companion knows how to run, and the choice of one
// from the AI settings.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/ai_settings.h"

namespace vemora {

struct AgentPreset {
  std::string_view id;        // lower case; how settings and commands name it
  std::string_view name;      // shown to the user
  std::string_view protocol;  // "headless" (run once per prompt) or "acp"
  std::string_view summary;
  std::vector<std::string_view> binaries;  // program names, most wanted first; never empty
  std::string_view default_args;           // shown to the user only; runs use fixed arguments
  std::string_view package_name;           // the npm package, or "" when npm cannot install it
  std::vector<std::string_view> desktop_apps;
  std::vector<std::string_view> config_dirs;  // under the home folder
  std::string_view desktop_app_name;
};

// The nine presets, in their fixed order (also the tie-break when a
// command names several).
const std::vector<AgentPreset>& agent_presets();

// The preset whose id is `id` trimmed, ignoring ASCII letter case.
const AgentPreset* find_agent_preset(std::string_view id);

// The preset the settings choose: the named one when agentPreset is not
// blank (none when it names no preset); else the one whose program name
// occurs in the last component of agentCommand.
std::optional<std::string> resolve_agent_preset_id(const AiSettings& settings);

// The first of `binaries` found by find_command, with its path; a "qoder"
// that belongs to the Qoder desktop app is passed over.
std::optional<std::pair<std::string, std::filesystem::path>> resolve_preset_binary(
    const std::vector<std::string_view>& binaries);

// The program to start for `preset`: the user's command when it names one
// of the preset's programs, else the found program's path, else the first
// program name (looked up along the child's PATH when started).
std::string resolve_preset_command(const AgentPreset& preset, std::string_view user_command);

// Whether the path lies in the Qoder desktop app's own programs folder.
bool is_qoder_entry_path(std::string_view path);

}  // namespace vemora
