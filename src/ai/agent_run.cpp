/*
 * Puts one question to an agent program and turns the outcome into an AgentReply, either the
 * answer or an error text for the user. A preset becomes a command and a plan, which is a single
 * run or an ACP session with a single run as second try; a custom command line is split into
 * arguments and gets the prompt inside them or on standard input. Single runs share one path that
 * starts the process, feeds it, waits for it and judges its output, all against one deadline. The
 * calling thread is blocked meanwhile.
 */
#include "ai/agent_run.h"

#include <algorithm>
#include <exception>

#include "ai/agent_acp.h"
#include "ai/agent_discovery.h"
#include "ai/agent_presets.h"
#include "ai/agent_text.h"
#include "ai/ai_messages.h"
#include "base/white_space.h"
#include "base/utf8.h"
#include "platform/process_runner.h"

namespace vemora {
namespace {

// Its presence in a custom argument also decides that nothing is sent on standard input.
constexpr std::string_view kPromptMark = "{{prompt}}";
// How much of an agent's standard error an error text quotes.
constexpr size_t kQuotedErrorChars = 120;

AgentReply fail(std::string text) { return std::unexpected(std::move(text)); }

std::string start_failure(std::string_view command, std::string_view why) {
  std::string text(ai_text::kStartFailedOpen);
  text += command;
  text += ai_text::kStartFailedClose;
  text += why;
  return text;
}

// An output stream as the judge of a run sees it: empty when it is not
// UTF-8, without control sequences, trimmed.
std::string cleaned(std::string raw) {
  // One invalid sequence discards the whole stream, which then counts as no output. Control
  // sequences go before trimming, so blanks hidden behind them are trimmed too.
  if (!is_valid_utf8(raw)) return {};
  return std::string(trim_white_space(strip_ansi(raw)));
}

// How a preset is run: its first attempt, and for an ACP preset the
// one-shot run that follows a failed session.
struct PresetPlan {
  // True sends the arguments to run_acp_session, false to run_agent_once; the fallback is read
  // only when this is true.
  bool acp = false;
  std::vector<std::string> arguments;
  std::optional<std::string> input;
  std::vector<std::string> fallback_arguments;
};

// Expects an id exactly as the table spells it. Whatever matches no branch gets the last return,
// so a new row needs its own branch or it runs with goose's arguments.
PresetPlan plan_for(std::string_view id, std::string_view system_prompt, std::string_view user_prompt) {
  const std::string prompt = agent_prompt_text(system_prompt, user_prompt);
  if (id == "claude") {
    // The system prompt travels as a flag here, so standard input carries just the user's text and
    // the read-only line instead of the combined prompt.
    std::string input(user_prompt);
    input += "\n\n";
    input += kAgentReadOnlyLine;
    return {false,
            {"-p", "--output-format", "text", "--no-session-persistence", "--tools", "", "--system-prompt",
             std::string(system_prompt)},
            std::move(input),
            {}};
  }
  // For ACP rows the combined prompt serves the fallback alone; the session is handed both prompts
  // separately.
  if (id == "kimi") return {true, {"acp"}, std::nullopt, {"-p", prompt, "--output-format", "text"}};
  if (id == "deepseek") return {true, {"--profile", "acp"}, std::nullopt, {"--profile", "headless", prompt}};
  if (id == "qoder") return {true, {"--acp"}, std::nullopt, {"-p", prompt}};
  if (id == "codebuddy") {
    return {false, {"-p", "--output-format", "text", "--no-session-persistence", "--tools", "", prompt}, std::nullopt,
            {}};
  }
  if (id == "codex") {
    // The final "-" makes the program read its prompt from standard input.
    return {false, {"exec", "--skip-git-repo-check", "--sandbox", "read-only", "-"}, prompt, {}};
  }
  if (id == "gemini") return {true, {"--acp"}, std::nullopt, {"-p", prompt}};
  if (id == "opencode") return {true, {"acp"}, std::nullopt, {"run", prompt}};
  // goose
  return {false, {"run", "--no-session", "-t", prompt}, std::nullopt, {}};
}

// Sets `length` only when it returns true. An entry may span several bytes, so the caller steps by
// that length, not by one.
bool is_white_space_at(std::string_view line, size_t i, size_t& length) {
  for (std::string_view space : kWhiteSpace) {
    if (line.substr(i).starts_with(space)) {
      length = space.size();
      return true;
    }
  }
  return false;
}

}  // namespace

// 0 becomes 5, 30 stays 30, and 300 becomes 60.
uint32_t agent_preset_limit(uint32_t timeout_sec) { return std::clamp<uint32_t>(timeout_sec, 5, 60); }
// Has no upper bound; only 0 is raised, to 1.
uint32_t custom_agent_limit(uint32_t timeout_sec) { return timeout_sec == 0 ? 1 : timeout_sec; }

AgentReply run_agent_once(std::string_view command, const std::vector<std::string>& arguments,
                          const std::optional<std::string>& input, uint32_t timeout_seconds) {
  // A NUL ends a text at the system's door: the agent would get the part
  // before it (the prompt without the rules that follow), or another
  // program than the one named. Such a run is not started.
  const auto holds_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  if (holds_nul(command) || std::any_of(arguments.begin(), arguments.end(), holds_nul) ||
      (input && holds_nul(*input))) {
    return fail(start_failure(command, ai_text::kPromptHoldsNul));
  }
  auto work_dir = agent_work_dir();
  if (!work_dir) return fail(start_failure(command, work_dir.error()));

  ProcessOptions options;
  options.argv.emplace_back(command);
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = environment_with("PATH", agent_path_env());
  options.work_dir = *work_dir;
  // Without input no pipe is requested, and the write and close below are skipped.
  options.pipe_stdin = input.has_value();
  auto started = ProcessRunner::start(std::move(options));
  if (!started) return fail(start_failure(command, started.error()));
  ProcessRunner& agent = **started;

  // Writing, waiting for the exit and draining the output share this one point in time: with a
  // limit of 60 seconds, 20 spent writing leave 40 for the rest.
  const auto deadline = ProcessClock::now() + std::chrono::seconds(std::max<uint32_t>(timeout_seconds, 1));
  if (input) {
    // An agent that stops reading, or has ended, still gets judged by what
    // it printed.
    (void)agent.write_input(*input, deadline);
    // Signals end of input; an agent that reads until the end would otherwise wait until the
    // deadline.
    agent.close_input();
  }

  // Two layers: the outer one fails when waiting itself failed, the inner one is empty when the
  // deadline passed, and only then is there an exit code.
  auto ended = agent.wait_exit(deadline);
  if (!ended) {
    agent.kill_group();
    return fail(std::string(ai_text::kWaitFailed) + ended.error());
  }
  if (!*ended) {
    agent.kill_group();
    return fail(std::string(ai_text::kAgentTimedOut));
  }
  const int exit_code = **ended;
  // A program the agent left behind may still hold its output open; it
  // gets until the deadline, then the group is ended and what was read
  // counts.
  if (!agent.wait_output(deadline)) agent.kill_group();
  const std::string out = cleaned(agent.take_stdout());
  const std::string err = cleaned(agent.take_stderr());
  agent.kill_group();

  // Checked before the exit code, since a sign-in notice printed with status 0 would otherwise be
  // returned as the answer.
  if (looks_logged_out(out) || looks_logged_out(err)) return fail(std::string(ai_text::kAgentLoggedOut));
  if (exit_code != 0) {
    // Printed text counts as the answer even with a failing status; standard error is quoted only
    // when there is none.
    if (!out.empty()) return out;
    const std::string_view quoted = first_chars(err, kQuotedErrorChars);
    if (!quoted.empty()) return fail(std::string(ai_text::kAgentFailed) + std::string(quoted));
    return fail(std::string(ai_text::kAgentEndedBadly));
  }
  if (out.empty()) return fail(std::string(ai_text::kAgentNoOutput));
  return out;
}

AgentReply run_agent_preset(std::string_view preset_id, const AiSettings& settings, std::string_view system_prompt,
                            std::string_view user_prompt) {
  const uint32_t limit = agent_preset_limit(settings.timeout_sec);
  const AgentPreset* preset = find_agent_preset(preset_id);
  if (preset == nullptr) {
    return fail(std::string(ai_text::kUnknownPresetOpen) + std::string(preset_id) + std::string(ai_text::kQuoteClose));
  }
  const std::string command = resolve_preset_command(*preset, settings.agent_command);
  // Takes the row's own id, not the caller's text: " Claude " finds the row but would match no
  // branch of plan_for.
  PresetPlan plan = plan_for(preset->id, system_prompt, user_prompt);
  if (!plan.acp) return run_agent_once(command, plan.arguments, plan.input, limit);
  // The session and the run after it each get the full limit, so 60 seconds can become about 120.
  // When both fail, the second error is the one reported.
  AgentReply answered = run_acp_session(command, plan.arguments, system_prompt, user_prompt, limit);
  if (answered) return answered;
  // Older releases of these agents do not speak ACP; asked once on the
  // command line they still answer.
  return run_agent_once(command, plan.fallback_arguments, std::nullopt, limit);
}

AgentReply run_custom_agent(const AiSettings& settings, std::string_view system_prompt, std::string_view user_prompt) {
  const std::string_view command = trim_white_space(settings.agent_command);
  if (command.empty()) return fail(std::string(ai_text::kNoAgentCommand));
  const std::string prompt = agent_prompt_text(system_prompt, user_prompt);
  // Splitting comes before substitution, so blanks and quotes in the prompt cannot break it into
  // several arguments.
  std::vector<std::string> arguments = split_command_line(settings.agent_args);
  const bool substituted = std::any_of(arguments.begin(), arguments.end(),
                                       [](const std::string& a) { return a.find(kPromptMark) != std::string::npos; });
  std::optional<std::string> input;
  if (substituted) {
    for (std::string& argument : arguments) {
      std::string replaced;
      size_t from = 0;
      // The search continues in the original argument behind each mark, so a mark inside the
      // prompt itself is not expanded. With the prompt "Hi", "--ask={{prompt}}!" matches at 6,
      // resumes at 16 and becomes "--ask=Hi!".
      for (size_t at; (at = argument.find(kPromptMark, from)) != std::string::npos; from = at + kPromptMark.size()) {
        replaced.append(argument, from, at - from);
        replaced += prompt;
      }
      replaced.append(argument, from);
      argument = std::move(replaced);
    }
  } else {
    input = prompt;
  }
  return run_agent_once(command, arguments, input, custom_agent_limit(settings.timeout_sec));
}

// Calls the job on the current thread and turns an exception into a failed reply, so callers
// handle one kind of error.
AgentReply await_agent_job(const std::function<AgentReply()>& job) {
  try {
    return job();
  } catch (const std::exception& e) {
    return fail(std::string(ai_text::kAgentJobUnfinished) + e.what());
  } catch (...) {
    return fail(std::string(ai_text::kAgentJobUnfinished) + "未知错误");
  }
}

AgentReply run_custom_agent_async(const AiSettings& settings, std::string_view system_prompt,
                                  std::string_view user_prompt) {
  AiSettings copy = settings;
  return await_agent_job([&] { return run_custom_agent(copy, system_prompt, user_prompt); });
}

// Quotes group and vanish, even within a word: --a="b c"d is the one argument --a=b cd. A
// backslash is an ordinary character, and an unclosed quote runs to the end of the line.
std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> arguments;
  std::string current;
  // Tells an empty quoted argument from a mere gap: "" yields an empty argument, two blanks in a
  // row yield none.
  bool started = false;
  // The quote character now open, or 0. The other kind is plain text inside it, so "it's" keeps
  // its apostrophe.
  char quote = 0;
  for (size_t i = 0; i < line.size();) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        current.push_back(c);
      }
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      started = true;
      ++i;
      continue;
    }
    size_t space = 0;
    if (is_white_space_at(line, i, space)) {
      if (started) arguments.push_back(std::move(current));
      // Also brings the string back to a known state after the move above.
      current.clear();
      started = false;
      i += space;
      continue;
    }
    current.push_back(c);
    started = true;
    ++i;
  }
  if (started) arguments.push_back(std::move(current));
  return arguments;
}

}  // namespace vemora
