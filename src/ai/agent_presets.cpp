/*
 * Holds the fixed table of agent programs and answers from it which row a settings choice means
 * and which program to start for that row. A named preset decides alone; without one, the last
 * path component of the typed command is compared with the rows' program names. Starting a row
 * prefers the user's own command, then a path from the program search, then the bare name. The
 * table is built once and handed out as const, so pointers to its rows can be kept while the
 * program runs.
 */
#include "ai/agent_presets.h"

#include "ai/agent_discovery.h"
#include "base/white_space.h"

namespace vemora {
namespace {

// Folds only A to Z, byte by byte, so the bytes of UTF-8 characters pass unchanged and the locale
// has no say.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The last component of a command read as a path (with its extension), in
// lower case; the whole command when it ends in a separator.
std::string command_name(std::string_view command) {
  // "/opt/bin/Claude" gives "claude"; "/opt/bin/" leaves nothing after the slash and stays whole.
  const size_t slash = command.rfind('/');
  std::string_view name = slash == std::string_view::npos ? command : command.substr(slash + 1);
  if (name.empty()) name = command;
  return ascii_lower(name);
}

}  // namespace

const std::vector<AgentPreset>& agent_presets() {
  static const std::vector<AgentPreset> presets = {
      {"claude", "Claude Code", "headless", "复用本机已登录的 Claude Code，免填 API Key", {"claude"},
       "-p --output-format text --no-session-persistence --tools \"\" --system-prompt <system>",
       "@anthropic-ai/claude-code", {}, {}, ""},
      {"kimi", "Kimi Code", "acp", "复用本机已登录的 Kimi Code，走标准 ACP 只读对话", {"kimi"}, "acp", "", {}, {}, ""},
      {"deepseek", "DeepSeek Harness", "acp", "连接本机 DeepSeek Harness（dsh），走标准 ACP 协议", {"dsh"},
       "--profile acp", "@deepseek-ai/dsh", {"DeepSeek Harness.app"}, {".dsh"}, "DeepSeek Harness 桌面端"},
      {"qoder", "Qoder CLI", "acp", "与 Qoder 桌面端共用登录态，走标准 ACP 协议", {"qodercli", "qoder"}, "--acp",
       "@qoder-ai/qodercli", {"Qoder.app", "Qoder CN.app", "Qoder IDE.app"}, {".qoder"}, "Qoder 桌面端"},
      {"codebuddy", "WorkBuddy / CodeBuddy", "headless", "腾讯 WorkBuddy / CodeBuddy 官方伴生 CLI，免填 API Key",
       {"codebuddy"}, "-p <prompt>", "@tencent-ai/codebuddy-code",
       {"WorkBuddy.app", "WorkBuddy AI.app", "CodeBuddy CN.app", "CodeBuddy.app"}, {}, "WorkBuddy / CodeBuddy 桌面端"},
      {"codex", "Codex CLI", "headless", "复用本机已登录的 Codex CLI，在只读沙箱里回答", {"codex"},
       "exec --skip-git-repo-check --sandbox read-only -", "@openai/codex", {}, {}, ""},
      {"gemini", "Gemini CLI", "acp", "复用本机已登录的 Gemini CLI，走标准 ACP 只读对话", {"gemini"}, "--acp",
       "@google/gemini-cli", {}, {}, ""},
      {"opencode", "OpenCode", "acp", "复用本机已登录的 OpenCode，走标准 ACP 只读对话", {"opencode"}, "acp",
       "opencode-ai", {}, {}, ""},
      {"goose", "Goose", "headless", "复用本机已登录的 Goose，以无会话只读模式回答", {"goose"},
       "run --no-session -t <prompt>", "", {}, {}, ""},
  };
  return presets;
}

const AgentPreset* find_agent_preset(std::string_view id) {
  // Only the wanted text is lowered, so a row's id has to be lower case to be found: " Kimi "
  // matches "kimi". A blank id matches no row.
  const std::string wanted = ascii_lower(trim_white_space(id));
  for (const AgentPreset& preset : agent_presets()) {
    if (preset.id == wanted) return &preset;
  }
  return nullptr;
}

std::optional<std::string> resolve_agent_preset_id(const AiSettings& settings) {
  if (!is_blank(settings.agent_preset)) {
    const AgentPreset* preset = find_agent_preset(settings.agent_preset);
    if (preset == nullptr) return std::nullopt;
    return std::string(preset->id);
  }
  const std::string_view command = trim_white_space(settings.agent_command);
  if (command.empty()) return std::nullopt;
  const std::string name = command_name(command);
  // Neither name contains a program name from the table, so the search below would miss both.
  if (name == "workbuddy" || name == "workbuddy-acp-bridge") return std::string("codebuddy");
  for (const AgentPreset& preset : agent_presets()) {
    for (std::string_view binary : preset.binaries) {
      // A substring is enough here: "claude-code.cmd" picks "claude". resolve_preset_command is
      // stricter about running the command itself.
      if (name.find(binary) != std::string::npos) return std::string(preset.id);
    }
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::filesystem::path>> resolve_preset_binary(
    const std::vector<std::string_view>& binaries) {
  for (std::string_view name : binaries) {
    std::optional<std::filesystem::path> found = find_command(name);
    if (!found) continue;
    // The desktop app's own "qoder" launches the app, not the agent's
    // command line.
    if (name == "qoder" && is_qoder_entry_path(found->string())) continue;
    return std::pair{std::string(name), std::move(*found)};
  }
  return std::nullopt;
}

std::string resolve_preset_command(const AgentPreset& preset, std::string_view user_command) {
  const std::string_view command = trim_white_space(user_command);
  if (!command.empty()) {
    const std::string name = command_name(command);
    for (std::string_view binary : preset.binaries) {
      // Accepts the bare name or the name plus an extension: for "claude", "claude.cmd" passes
      // because index 6 is a dot, while "claude-old" does not. The size check keeps that index
      // inside the text.
      const bool names_it = name == binary || (name.size() > binary.size() && name.starts_with(binary) &&
                                               name[binary.size()] == '.');
      if (!names_it) continue;
      // Leaves only the loop, so such a path falls through to the program search below.
      if (preset.id == "qoder" && is_qoder_entry_path(command)) break;
      return std::string(command);
    }
  }
  if (auto found = resolve_preset_binary(preset.binaries)) return found->second.string();
  return std::string(preset.binaries.front());
}

bool is_qoder_entry_path(std::string_view path) {
  // Backslashes become slashes in a copy, so both path styles match. The slashes around the
  // folders are part of the match: "my.qoder/entry/x" does not count.
  std::string text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text.find("/.qoder/entry/") != std::string::npos;
}

}  // namespace vemora
