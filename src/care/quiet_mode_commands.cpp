#include "care/quiet_mode_commands.h"

#include <utility>

#include "host/publication.h"
#include "core/context_model.h"
#include "core/prompt_decision.h"
#include "base/saturating.h"

namespace vemora {
namespace {

// The commands below take down only the prompt they saw
// (drop_prompt_if_seen): one the monitor raised while the store was being
// saved is left to the tick, which drops it (and keeps its types) while a
// quiet mode holds.
std::optional<CarePrompt> current_prompt(Host& host) { return host.lock_state()->care.prompt; }

// The types of the prompt a quiet mode closes are still owed: they wait
// again, and the quiet mode and the usual holds decide when they come.
void return_prompt_types(StoreData& data, const std::optional<CarePrompt>& prompt) {
  if (prompt) return_unanswered_types(data.runtime, data.care, *prompt);
}

}  // namespace

std::expected<Snapshot, std::string> host_set_paused(Host& host, bool paused, const Publish& how) {
  const int64_t now = host.now_ms();
  const std::optional<CarePrompt> prompt = current_prompt(host);
  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    data.runtime.paused = paused;
    return_prompt_types(data, prompt);
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  {
    HostStateLock state = host.lock_state();
    drop_prompt_if_seen(state->care, prompt);
    if (!paused) hold_prompts_until(*state, saturating_add(now, kQuietReleaseHoldMs));
  }
  return publish_snapshot(host, how);
}

std::expected<Snapshot, std::string> host_set_meeting(Host& host, bool meeting, std::optional<uint32_t> minutes,
                                                      const Publish& how) {
  const int64_t now = host.now_ms();
  const std::optional<CarePrompt> prompt = current_prompt(host);
  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    return_prompt_types(data, prompt);
    data.runtime.meeting = meeting;
    data.runtime.meeting_until = std::nullopt;
    if (meeting) {
      const int64_t length = static_cast<int64_t>(minutes.value_or(kDefaultMeetingMinutes)) * 60'000;
      data.runtime.meeting_until = saturating_add(now, length);
    }
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  {
    HostStateLock state = host.lock_state();
    drop_prompt_if_seen(state->care, prompt);
    if (!meeting) hold_prompts_until(*state, saturating_add(now, kQuietReleaseHoldMs));
  }
  return publish_snapshot(host, how);
}

std::expected<Snapshot, std::string> host_mute_today(Host& host, const Publish& how) {
  const int64_t now = host.now_ms();
  std::optional<CarePrompt> prompt;
  bool mobile = false;
  bool after_sunset = false;
  {
    HostStateLock state = host.lock_state();
    prompt = state->care.prompt;
    mobile = state->presence.context_signals.mobile_mode;
    after_sunset = state->presence.context_signals.after_sunset;
  }
  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    data.runtime.mute_until = mute_end(data.settings.work, now);
    // Muting holds reminders back until the next work start; what is owed
    // still waits then.
    return_prompt_types(data, prompt);
    data.runtime.last_proactive_at = now;
    data.rhythm.last_notify_at = now;
    record_prompt_outcome(data, prompt, "muted", now, mobile, after_sunset);
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  drop_prompt_if_seen(host.lock_state()->care, prompt);
  return publish_snapshot(host, how);
}

std::expected<Snapshot, std::string> host_set_manual_session(Host& host, bool active, const Publish& how) {
  const int64_t now = host.now_ms();
  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    // A second start begins the session anew at this moment.
    data.runtime.manual_session_start = active ? std::optional<int64_t>(now) : std::nullopt;
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return publish_snapshot(host, how);
}

std::expected<Snapshot, std::string> host_clear_quiet_modes(Host& host, const Publish& how) {
  const int64_t now = host.now_ms();
  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    data.runtime.paused = false;
    data.runtime.meeting = false;
    data.runtime.meeting_until = std::nullopt;
    data.runtime.mute_until = std::nullopt;
    data.runtime.snooze_until = std::nullopt;
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  // The prompt on screen stays: clearing only lets new ones come again.
  hold_prompts_until(*host.lock_state(), saturating_add(now, kQuietReleaseHoldMs));
  return publish_snapshot(host, how);
}

void add_quiet_commands(CommandTable& table, Host& host) {
  table.add(command_row("mute_today", Runs::Sync, args(),
                        [&host]() -> CommandResult { return snapshot_reply(host_mute_today(host)); }));
  table.add(command_row("set_paused", Runs::Sync, args(arg<bool>("paused")),
                        [&host](bool paused) -> CommandResult { return snapshot_reply(host_set_paused(host, paused)); }));
  table.add(command_row("set_meeting", Runs::Sync, args(arg<bool>("meeting"), arg<std::optional<uint32_t>>("minutes")),
                        [&host](bool meeting, std::optional<uint32_t> minutes) -> CommandResult {
                          return snapshot_reply(host_set_meeting(host, meeting, minutes));
                        }));
  table.add(command_row("set_manual_session", Runs::Sync, args(arg<bool>("active")),
                        [&host](bool active) -> CommandResult {
                          return snapshot_reply(host_set_manual_session(host, active));
                        }));
  table.add(command_row("clear_quiet_modes", Runs::Sync, args(),
                        [&host]() -> CommandResult { return snapshot_reply(host_clear_quiet_modes(host)); }));
}

}  // namespace vemora
