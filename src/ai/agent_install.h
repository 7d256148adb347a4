#pragma once
// One-click installation of an agent's command-line program with npm, for
// the AI settings and the onboarding: the package comes from the preset
// table, npm from the program search, the arguments from here. Progress
// goes to the pages as "tova://ai-install-progress" while npm works; the
// job can be cancelled and stops itself after 3 minutes.
//
// Only known packages run: the agent id only picks a row of the preset
// table. npm is started from an argument vector, never a shell line, and
// ended as a whole process group.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_env.h"
#include "base/json/record.h"

namespace vemora {

class Shell;

using InstallClock = std::chrono::steady_clock;

namespace install_stage {
inline constexpr std::string_view kPrepare = "prepare";
inline constexpr std::string_view kDownloading = "downloading";
inline constexpr std::string_view kInstalling = "installing";
inline constexpr std::string_view kVerifying = "verifying";
inline constexpr std::string_view kDone = "done";
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kError = "error";
}  // namespace install_stage

inline constexpr std::string_view kInstallProgressEvent = "tova://ai-install-progress";
inline constexpr std::string_view kInstallDoneText = "安装完成，已可一键直连";
inline constexpr uint8_t kInstallDonePercent = 100;

// The payload of one progress event.
struct InstallProgress {
  std::string agent_id;
  std::string agent_name;
  std::string stage;
  uint32_t percent = 0;
  std::string status_text;
  uint64_t elapsed_sec = 0;  // whole seconds since the job's record was made
  std::optional<std::string> log_line;
  bool operator==(const InstallProgress&) const = default;
};

// The job's working record, its own alone.
struct InstallState {
  std::string agent_id;
  std::string agent_name;
  std::string status_text;
  std::deque<std::string> log_lines;  // oldest first, at most 400
  InstallClock::time_point started_at;
  InstallClock::time_point last_event_at;
  std::string stage;
  uint32_t download_lines = 0;  // both stop at their maximum
  uint32_t install_lines = 0;
  uint8_t percent = 0;
};

// The answer of ai_install_agent.
struct InstallResult {
  bool ok = false;  // npm ended with status 0
  std::string agent_id;
  std::string package_name;  // empty when the job did not get that far
  std::string command;       // "npm install -g {}", or empty likewise
  std::string output;        // npm's last lines, or what went wrong
  std::optional<std::string> error;  // the user text; none when ok
  LocalAiEnv env;                    // detected after the job
};

// The record of a job that starts now: stage "prepare" at 8 %.
InstallState make_install_state(std::string agent_id, std::string agent_name, InstallClock::time_point now);

// The payload of the state as it stands, with `log_line`.
InstallProgress install_progress_json(const InstallState& state, std::optional<std::string> log_line,
                                      InstallClock::time_point now);

// Moves the state to `stage` and marks an event made.
InstallProgress set_install_stage(InstallState& state, std::string_view stage, uint8_t percent,
                                  std::string_view status_text, InstallClock::time_point now);

// Reads one raw output line of npm: download and install lines move the
// stage and percent, every non-blank line is kept (the newest 400) and
// reported. Nothing for a line that is blank once its control sequences
// are gone.
std::optional<InstallProgress> classify_npm_line(InstallState& state, std::string_view raw_line,
                                                 InstallClock::time_point now);

// The last six non-blank lines of npm's output, without control sequences;
// cut to 600 characters with "…" after them.
std::string npm_output_tail(const std::deque<std::string>& lines);

// Sends the payload to every window; a failed emission is dropped. `app`
// may be null (nothing is sent).
void emit_install_progress(Shell* app, const InstallProgress& payload);

// npm's arguments for `package`. As root, a plain global install; any other
// user gets --prefix=<home>/.npm-global (a folder the program search already
// looks in), since the system's global folder is not theirs and nothing
// here ever asks for more rights. The mirror, when asked for, comes last.
std::vector<std::string> npm_install_args(std::string_view package, bool use_cn_mirror, bool as_root,
                                          const std::optional<std::filesystem::path>& home);

using InstallProgressSink = std::function<void(const InstallProgress&)>;

struct InstallJobOptions {
  // How long npm may run before it is stopped.
  std::chrono::milliseconds limit = std::chrono::minutes(3);
  // Where npm is looked for.
  CommandFinder find = find_command;
};

// Installs the preset `agent_id` (trimmed, ASCII case ignored) with npm,
// blocking until npm ended, was cancelled through `cancel` or ran out of
// time. Every payload goes to `emit` from the calling thread. The result
// has no "env" yet.
InstallResult install_agent_job(const InstallProgressSink& emit, std::string_view agent_id, bool use_cn_mirror,
                                const std::shared_ptr<std::atomic<bool>>& cancel,
                                const InstallJobOptions& options = {});

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::InstallProgress> {
  using T = vemora::InstallProgress;
  static constexpr std::string_view name = "InstallProgress";
  static constexpr auto fields = field_list(
      field("agentId", &T::agent_id),
      field("agentName", &T::agent_name),
      field("stage", &T::stage),
      field("percent", &T::percent),
      field("statusText", &T::status_text),
      field("elapsedSec", &T::elapsed_sec),
      field("logLine", &T::log_line)
  );
};

template <>
struct vemora::json::Record<vemora::InstallResult> {
  using T = vemora::InstallResult;
  static constexpr std::string_view name = "InstallResult";
  static constexpr auto fields = field_list(
      field("ok", &T::ok),
      field("agentId", &T::agent_id),
      field("packageName", &T::package_name),
      field("command", &T::command),
      field("output", &T::output),
      field("error", &T::error),
      field("env", &T::env)
  );
};
