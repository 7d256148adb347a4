#include "ai/agent_login.h"

#include <array>

#include "ai/agent_presets.h"

namespace vemora {
namespace {

constexpr std::string_view kNotOnLoginList = "这个 Agent 不在内置登录白名单里，请手动在终端启动。";
constexpr std::string_view kNoTerminal = "无法打开命令行窗口：";

// Runs "$0" with "$@", then stays open with the user's shell. The command
// only ever arrives as $0, so no character of its path is read as shell.
constexpr std::string_view kLoginScript = R"("$0" "$@"; exec "${SHELL:-sh}")";

constexpr std::array<std::string_view, 2> kTerminals = {"x-terminal-emulator", "xterm"};

// Kimi Code signs in through a subcommand; the others ask on first start.
bool needs_login_subcommand(const AgentPreset& preset) { return preset.id == "kimi"; }

}  // namespace

std::vector<std::string> login_terminal_argv(std::string_view terminal, std::string_view command, bool with_login) {
  std::vector<std::string> argv{std::string(terminal), "-e", "sh", "-c", std::string(kLoginScript),
                                std::string(command)};
  if (with_login) argv.emplace_back("login");
  return argv;
}

std::expected<std::string, std::string> open_agent_login(std::string_view agent_id, const DetachedLauncher& launch) {
  const AgentPreset* preset = find_agent_preset(agent_id);
  if (preset == nullptr) return std::unexpected(std::string(kNotOnLoginList));
  const bool with_login = needs_login_subcommand(*preset);
  const std::string command = resolve_preset_command(*preset, "");

  std::string reasons;
  for (std::string_view terminal : kTerminals) {
    auto started = launch(login_terminal_argv(terminal, command, with_login));
    if (started) {
      std::string opened(preset->binaries.front());
      if (with_login) opened += " login";
      return opened;
    }
    if (!reasons.empty()) reasons += "; ";
    reasons += started.error();
  }
  return std::unexpected(std::string(kNoTerminal) + reasons);
}

}  // namespace vemora
