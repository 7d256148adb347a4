#pragma once
// Signing in to an agent by hand: a terminal window that runs the agent's
// program (for Kimi Code its "login" subcommand) and stays open with a
// shell afterwards, so the user can finish and read what it said.
//
// The terminal is Debian's x-terminal-emulator, else xterm, started
// detached. Its "-e" takes a program and its arguments: the agent's command
// reaches it as one argument of a fixed script, never as part of a shell
// line, whatever its path holds.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vemora {

// Starts a program and lets it go (launch_detached outside tests).
using DetachedLauncher = std::function<std::expected<void, std::string>(const std::vector<std::string>& argv)>;

// The terminal's argument vector: `terminal` -e sh -c SCRIPT `command`
// [login], where SCRIPT runs its first argument with the rest and then the
// user's shell.
std::vector<std::string> login_terminal_argv(std::string_view terminal, std::string_view command, bool with_login);

// Opens the sign-in terminal for the preset `agent_id` (trimmed, ASCII
// case ignored). The program name that was opened ("claude", "kimi login"),
// or "这个 Agent 不在内置登录白名单里，请手动在终端启动。" for an id outside the
// preset table (nothing started), or "无法打开命令行窗口：{}" when no terminal
// could be started.
std::expected<std::string, std::string> open_agent_login(std::string_view agent_id, const DetachedLauncher& launch);

}  // namespace vemora
