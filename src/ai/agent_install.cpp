/*
 * Runs a global npm install of one preset agent's package and turns npm's output into progress
 * messages and a final result. install_agent_job looks up the preset and npm, starts the process
 * and loops on the calling thread, while MergedLines feeds it lines read by two more threads. Each
 * line goes through classify_npm_line, which updates the InstallState and yields the progress to
 * emit; the log kept there also supplies the tail used as the result's output. Once npm has
 * started, every way out kills its process group before returning.
 */
#include "ai/agent_install.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "base/ascii.h"
#include "ai/agent_discovery.h"
#include "ai/agent_presets.h"
#include "ai/agent_text.h"
#include "base/utf8.h"
#include "base/white_space.h"
#include "platform/home_dir.h"
#include "platform/process_runner.h"
#include "platform/shell.h"

namespace vemora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// These three go into the result's error for a job refused before npm is started, and no progress
// is emitted for them.
constexpr std::string_view kNotOnInstallList = "这个 Agent 不在内置安装白名单里，请手动安装或改用官方命令。";
constexpr std::string_view kNoPackageClose = " 没有可用的官方 npm 包，请按官方文档手动安装。";  // after the name
constexpr std::string_view kNoNpm = "本机尚未检测到 Node.js / npm。安装 Node.js 20+ 后再回来，就能一键补装。";

// Texts for the progress messages, shown while the job runs or as its closing status.
constexpr std::string_view kPrepareText = "正在准备 npm 安装环境…";
constexpr std::string_view kDownloadingOpen = "正在下载依赖包（已获取 ";
constexpr std::string_view kDownloadingClose = " 项）…";
constexpr std::string_view kInstallingText = "正在写入全局命令与依赖…";
constexpr std::string_view kVerifyingText = "正在校验新安装的命令…";
constexpr std::string_view kCancelledText = "已取消安装";
constexpr std::string_view kWaitFailedText = "安装进程没有正常结束";
constexpr std::string_view kTimedOutText = "安装超时，已安全停止";
constexpr std::string_view kFailedText = "安装没有完成，可复制命令到终端重试";

// Texts for the final result. The two that end in a colon are followed by the system's own error
// text.
constexpr std::string_view kCancelledOutput = "已取消安装，未产生改动。";
constexpr std::string_view kStartFailedOutput = "无法启动 npm：";
constexpr std::string_view kWaitFailedOutput = "等待 npm 安装失败：";
// The 3 minutes are written out here, while the limit that is applied is options.limit, so a
// change to one calls for a look at the other.
constexpr std::string_view kTimedOutOutput = "安装超过 3 分钟仍未结束，已安全停止。";
constexpr std::string_view kGeneralError = "安装没有完成，可以复制命令到终端里再试一次。";

// A public mirror of the npm registry inside China, for users who cannot
// reach the registry itself.
constexpr std::string_view kCnMirror = "https://registry.npmmirror.com";

// Fixed points on the progress scale. The ranges in classify_npm_line lie between them: 24 to 66
// for downloading and 76 to 88 for installing.
constexpr uint8_t kPreparePercent = 8;
constexpr uint8_t kVerifyingPercent = 94;
constexpr size_t kMaxLogLines = 400;
constexpr size_t kTailLines = 6;
constexpr size_t kTailChars = 600;

// One pass waits this long for each line; while npm is silent the pages get
// a heartbeat about once a second so their elapsed time keeps moving.
constexpr auto kLineWait = 120ms;
constexpr auto kHeartbeat = 1s;
// After npm ended, what it printed last is still read for at most this long
// (a program it left behind may hold its output open).
constexpr auto kOutputGrace = 5s;

// Stops at the largest value instead of wrapping to 0, which would throw the progress back to its
// start.
uint32_t bump(uint32_t count) { return count == std::numeric_limits<uint32_t>::max() ? count : count + 1; }

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != text.npos; });
}

// Both output streams of npm as one stream of lines, in the order they
// came. A forwarding thread per stream; a stream whose line is not UTF-8 is
// read no further.
class MergedLines {
 public:
  // The threads start in the constructor's body, when all members, including those declared below,
  // already exist. They hold a reference to `npm`, which must therefore outlive this object.
  explicit MergedLines(ProcessRunner& npm) {
    readers_.emplace_back([this, &npm] { forward(npm.stdout_lines()); });
    readers_.emplace_back([this, &npm] { forward(npm.stderr_lines()); });
  }
  ~MergedLines() { stop(); }
  MergedLines(const MergedLines&) = delete;
  MergedLines& operator=(const MergedLines&) = delete;

  // The next line, waiting until `deadline`; Closed once both streams have
  // ended and every line was taken.
  LineChannel::Received receive(ProcessClock::time_point deadline) {
    // Queued lines are handed out before the end is reported, so nothing already read is lost when
    // both streams close.
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [&] { return !lines_.empty() || open_ == 0; });
    if (!lines_.empty()) {
      LineChannel::Received got{LineChannel::Status::Line, std::move(lines_.front())};
      lines_.pop_front();
      return got;
    }
    return {open_ == 0 ? LineChannel::Status::Closed : LineChannel::Status::TimedOut, {}};
  }

  // Waits until both streams have ended; false when `deadline` came first.
  bool wait_ended(ProcessClock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return ready_.wait_until(lock, deadline, [&] { return open_ == 0; });
  }

  // May be called more than once, as the job and the destructor both do; joinable() skips threads
  // already joined. Lines still queued stay available to receive.
  void stop() {
    stopping_ = true;
    for (std::thread& reader : readers_) {
      if (reader.joinable()) reader.join();
    }
  }

 private:
  void forward(LineChannel& channel) {
    while (!stopping_) {
      // Short waits, so that stop() is never held up by a stream that a
      // left-behind program keeps open.
      LineChannel::Received got = channel.receive(ProcessClock::now() + 50ms);
      if (got.status == LineChannel::Status::TimedOut) continue;
      if (got.status == LineChannel::Status::Closed) break;
      // Takes off "\n" and then "\r", so a line ending in "\r\n" loses both.
      if (got.line.ends_with('\n')) got.line.pop_back();
      if (got.line.ends_with('\r')) got.line.pop_back();
      if (!is_valid_utf8(got.line)) break;
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(got.line));
      ready_.notify_all();
    }
    channel.drop_receiver();
    // Reached however the loop ended, be it a closed stream, invalid text or stop(), so the stream
    // is always counted as ended and the waiting side wakes up.
    std::lock_guard lock(mutex_);
    --open_;
    ready_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> lines_;
  // Streams still being read; it must equal the number of threads the constructor starts, or
  // Closed would come too early or not at all.
  int open_ = 2;
  // Atomic because the reading threads check it without taking the mutex.
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> readers_;
};

// A negative span gives 0 rather than a huge unsigned number.
uint64_t whole_seconds(InstallClock::duration d) {
  return static_cast<uint64_t>(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(d).count()));
}

}  // namespace

// Both times start at `now`: started_at stays for the elapsed time and the limit, while
// last_event_at moves on with each event and paces the heartbeat.
InstallState make_install_state(std::string agent_id, std::string agent_name, InstallClock::time_point now) {
  InstallState state;
  state.agent_id = std::move(agent_id);
  state.agent_name = std::move(agent_name);
  state.stage = install_stage::kPrepare;
  state.percent = kPreparePercent;
  state.status_text = kPrepareText;
  state.started_at = now;
  state.last_event_at = now;
  return state;
}

InstallProgress install_progress_json(const InstallState& state, std::optional<std::string> log_line,
                                      InstallClock::time_point now) {
  return InstallProgress{state.agent_id,    state.agent_name,
                         state.stage,       state.percent,
                         state.status_text, whole_seconds(now - state.started_at),
                         std::move(log_line)};
}

// Changes the state and returns the matching message without sending it; the caller emits it. The
// log is left alone.
InstallProgress set_install_stage(InstallState& state, std::string_view stage, uint8_t percent,
                                  std::string_view status_text, InstallClock::time_point now) {
  state.stage = stage;
  state.percent = percent;
  state.status_text = status_text;
  state.last_event_at = now;
  return install_progress_json(state, std::nullopt, now);
}

// Returns nothing for a blank line, which then counts neither as an event nor as log. Any other
// line is logged and reported, even when it matches no word and leaves stage and percent as they
// were.
std::optional<InstallProgress> classify_npm_line(InstallState& state, std::string_view raw_line,
                                                 InstallClock::time_point now) {
  const std::string stripped = strip_ansi(raw_line);
  const std::string line(trim_white_space(stripped));
  if (line.empty()) return std::nullopt;

  // The words below are lower case, so "idealTree" and "GET " match only after this step.
  const std::string lower = ascii_lower(line);
  if (contains_any(lower, {"http fetch", "get ", "idealtree"})) {
    state.download_lines = bump(state.download_lines);
    state.stage = install_stage::kDownloading;
    // The first line gives 18 + 6 = 24 percent and the eighth reaches the cap, 18 + 48 = 66. The
    // count is widened to 64 bits first so that the product cannot overflow.
    state.percent = static_cast<uint8_t>(std::min<uint64_t>(18 + 6 * uint64_t{state.download_lines}, 66));
    state.status_text = std::string(kDownloadingOpen) + std::to_string(state.download_lines) +
                        std::string(kDownloadingClose);
  } else if (contains_any(lower, {"reify", "added", "changed", "up to date"})) {
    state.install_lines = bump(state.install_lines);
    state.stage = install_stage::kInstalling;
    // Runs from 72 + 4 = 76 percent to the cap of 88 at the fourth such line.
    state.percent = static_cast<uint8_t>(std::min<uint64_t>(72 + 4 * uint64_t{state.install_lines}, 88));
    state.status_text = kInstallingText;
  }

  state.log_lines.push_back(line);
  // Drops the oldest line, since the result needs only the last few.
  if (state.log_lines.size() > kMaxLogLines) state.log_lines.pop_front();
  state.last_event_at = now;
  return install_progress_json(state, line, now);
}

// Shortens the log to its last 6 lines that are not blank, then to 600 characters. With 9 such
// lines the first 3 are skipped.
std::string npm_output_tail(const std::deque<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  const std::string stripped = strip_ansi(joined);

  std::vector<std::string_view> kept;
  std::string_view rest = stripped;
  for (;;) {
    const size_t lf = rest.find('\n');
    const std::string_view piece = trim_white_space(rest.substr(0, lf));
    if (!piece.empty()) kept.push_back(piece);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  const size_t from = kept.size() > kTailLines ? kept.size() - kTailLines : 0;
  std::string tail;
  for (size_t i = from; i < kept.size(); ++i) {
    if (!tail.empty()) tail += '\n';
    tail += kept[i];
  }
  if (tail.empty()) tail = trim_white_space(stripped);

  // The cut is made in characters, not bytes, so it does not split one of several bytes. It keeps
  // the beginning of the tail and marks the loss with an ellipsis.
  const std::string_view head = first_chars(tail, kTailChars);
  if (head.size() < tail.size()) return std::string(head) + "…";
  return tail;
}

// Without a shell there is nobody to tell and the call does nothing. The outcome of the emit is
// ignored, so a lost message does not stop an install.
void emit_install_progress(Shell* app, const InstallProgress& payload) {
  if (app == nullptr) return;
  (void)app->emit(std::string(kInstallProgressEvent), json::to_compact(payload));
}

std::vector<std::string> npm_install_args(std::string_view package, bool use_cn_mirror, bool as_root,
                                          const std::optional<fs::path>& home) {
  // The info log level makes npm print the fetch lines that classify_npm_line counts as downloads.
  std::vector<std::string> args{"install", "-g", std::string(package), "--loglevel=info", "--no-audit", "--no-fund"};
  // An ordinary user may lack write access to npm's global folder, so the package goes under the
  // home folder, whose ".npm-global/bin" agent_search_dirs looks through. Root, or a user without
  // a known home, keeps npm's own prefix.
  if (!as_root && home) args.push_back("--prefix=" + (*home / ".npm-global").native());
  if (use_cn_mirror) args.push_back("--registry=" + std::string(kCnMirror));
  return args;
}

// Blocks until npm has ended or been stopped. `cancel` may be null, which means the job cannot be
// cancelled, and may be set from another thread.
InstallResult install_agent_job(const InstallProgressSink& emit, std::string_view agent_id, bool use_cn_mirror,
                                const std::shared_ptr<std::atomic<bool>>& cancel, const InstallJobOptions& options) {
  InstallResult result;
  // Trimmed and lowered before the lookup, so " ABC " asks for "abc"; the result carries this form
  // too.
  result.agent_id = ascii_lower(trim_white_space(agent_id));
  auto cancelled = [&] { return cancel && cancel->load(); };
  // The error of every result that did not end well.
  auto finish = [&](InstallResult&& r) {
    r.error = r.ok ? std::nullopt
                   : std::optional<std::string>(std::string(cancelled() ? kCancelledOutput : kGeneralError));
    return std::move(r);
  };

  const AgentPreset* preset = find_agent_preset(result.agent_id);
  if (preset == nullptr) {
    result.error = std::string(kNotOnInstallList);
    return result;
  }
  if (preset->package_name.empty()) {
    result.error = std::string(preset->name) + std::string(kNoPackageClose);
    return result;
  }
  result.package_name = preset->package_name;
  // The short line for a user to type; the run below adds the further flags of npm_install_args.
  result.command = npm_install_command(preset->package_name);

  const std::optional<fs::path> npm_path = options.find("npm");
  if (!npm_path) {
    result.error = std::string(kNoNpm);
    return result;
  }

  InstallState state = make_install_state(result.agent_id, std::string(preset->name), InstallClock::now());
  emit(install_progress_json(state, std::nullopt, state.started_at));

  ProcessOptions process;
  process.argv.push_back(npm_path->native());
  for (std::string& a : npm_install_args(preset->package_name, use_cn_mirror, ::geteuid() == 0, home_dir())) {
    process.argv.push_back(std::move(a));
  }
  // npm is itself a script run by node, so the child's PATH has to lead to node as well.
  process.env = environment_with("PATH", agent_path_env());
  process.stdout_mode = OutputMode::Lines;
  process.stderr_mode = OutputMode::Lines;
  auto work_dir = agent_work_dir();
  if (!work_dir) {
    result.output = std::string(kStartFailedOutput) + work_dir.error();
    return finish(std::move(result));
  }
  process.work_dir = *work_dir;
  auto started = ProcessRunner::start(std::move(process));
  if (!started) {
    result.output = std::string(kStartFailedOutput) + started.error();
    return finish(std::move(result));
  }
  ProcessRunner& npm = **started;
  // Declared after `started`, so on every return its threads are joined before the runner they
  // read from is destroyed.
  MergedLines lines(npm);

  auto take_line = [&](std::string_view line) {
    if (auto payload = classify_npm_line(state, line, InstallClock::now())) emit(*payload);
  };
  auto close_with = [&](std::string_view stage, uint8_t percent, std::string_view text) {
    emit(set_install_stage(state, stage, percent, text, InstallClock::now()));
  };
  // Measured from the state's creation, so the time spent preparing and starting npm counts too.
  auto out_of_time = [&] { return InstallClock::now() - state.started_at >= options.limit; };

  // Each pass looks for a cancel, takes the lines that are there, asks whether npm has ended,
  // checks the time limit and last sends a heartbeat if one is due.
  for (;;) {
    if (cancelled()) {
      npm.kill_group();
      close_with(install_stage::kCancelled, state.percent, kCancelledText);
      result.output = kCancelledOutput;
      return finish(std::move(result));
    }

    // Lines until one wait passes without any. An npm that prints without
    // pause must not hold off a cancel or the time limit, so both are
    // looked at between lines.
    bool received = false;
    while (!cancelled() && !out_of_time()) {
      LineChannel::Received got = lines.receive(ProcessClock::now() + kLineWait);
      if (got.status == LineChannel::Status::Closed) {
        // npm closed its output but runs on: wait for its end instead, so
        // the passes do not spin.
        (void)npm.wait_exit(ProcessClock::now() + kLineWait);
        break;
      }
      if (got.status != LineChannel::Status::Line) break;
      received = true;
      take_line(got.line);
    }
    // Back to the top, where the cancel is carried out in one place.
    if (cancelled()) continue;

    // Three outcomes: an error, no exit yet, or an exit code. This is asked before the time limit,
    // so an npm that ended just at the limit is judged by its code.
    auto status = npm.try_exit();
    if (!status) {
      npm.kill_group();
      close_with(install_stage::kError, state.percent, kWaitFailedText);
      result.output = std::string(kWaitFailedOutput) + status.error();
      return finish(std::move(result));
    }
    if (*status) {
      // The exit can be seen before the threads have passed on npm's last lines, which often hold
      // the reason for a failure.
      lines.wait_ended(ProcessClock::now() + kOutputGrace);
      // Whatever npm left running goes with it.
      npm.kill_group();
      lines.stop();
      // With the threads joined, no line can arrive any more, so a deadline of now empties the
      // queue without waiting. This has to precede npm_output_tail, which reads the log these
      // lines go into.
      for (;;) {
        LineChannel::Received got = lines.receive(ProcessClock::now());
        if (got.status != LineChannel::Status::Line) break;
        take_line(got.line);
      }
      // Success is npm's exit code 0 alone. The last message then stands at 94 percent, and `ok`
      // tells the caller that the job succeeded.
      if (**status == 0) {
        close_with(install_stage::kVerifying, kVerifyingPercent, kVerifyingText);
        result.ok = true;
      } else {
        close_with(install_stage::kError, state.percent, kFailedText);
      }
      result.output = npm_output_tail(state.log_lines);
      return finish(std::move(result));
    }
    if (out_of_time()) {
      npm.kill_group();
      close_with(install_stage::kError, state.percent, kTimedOutText);
      result.output = kTimedOutOutput;
      return finish(std::move(result));
    }
    const auto now = InstallClock::now();
    // Emits the unchanged state with a new elapsed time. Setting last_event_at spaces the beats a
    // second apart; otherwise every silent pass of 120 ms would send one.
    if (!received && now - state.last_event_at >= kHeartbeat) {
      emit(install_progress_json(state, std::nullopt, now));
      state.last_event_at = now;
    }
  }
}

}  // namespace vemora
