#include "care/rest_mode_commands.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "host/publication.h"
#include "core/care_confirmation.h"
#include "core/care_levels.h"
#include "core/context_model.h"
#include "core/prompt_decision.h"
#include "base/saturating.h"
#include "store/maker_tag.h"
#include "store/open_segments.h"
#include "store/segment_ids.h"
#include "store/store_file.h"
#include "telemetry/telemetry.h"
#include "store/origin_mark.h"

namespace vemora {
namespace {


// The usage queue is sent in batches by its own sender; nothing here waits
// for the network.
void track(Host& host, std::string_view name, const nlohmann::json& props) {
  if (host.telemetry) record_event(*host.telemetry, name, "rest", props);
}

}  // namespace

Snapshot host_set_rest_active(Host& host, bool active, const Publish& how) {
  const int64_t now = host.now_ms();
  bool entered = false;
  {
    // The store lock comes with the state lock so the monitor cannot raise
    // or drop a prompt in between.
    HostLocks locks = host.lock_state_and_store();
    HostState& state = locks.state();
    const bool was_active = std::exchange(state.care.rest_active, active);
    if (active) {
      // The rest page takes the user's attention; a prompt or guide step in
      // the bubble would only compete with it. Nothing is learned from a
      // prompt the user did not answer, and its types stay owed until a
      // completed rest restarts them: leaving the page without one brings
      // them back after the usual hold. The change is saved with the next
      // save of the store.
      if (drop_unanswered_prompt(state.care.prompt, locks.data().runtime, locks.data().care)) {
        mark_store_dirty(locks.store());
      }
      state.care.guide_key.reset();
      entered = !was_active;
    } else if (was_active) {
      hold_prompts_until(state, saturating_add(now, kRestLeaveQuietMs));
    }
  }
  if (entered) track(host, "rest_enter", nlohmann::json::object());
  return publish_snapshot(host, how);
}

std::expected<Snapshot, std::string> rest_complete_real(Host& host, const std::vector<CareType>& types) {
  const int64_t now = host.now_ms();
  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    for (CareType type : types) {
      auto found = data.care.items.find(type);
      if (found == data.care.items.end() || !found->second.enabled) continue;
      // The last confirmation stays: a rest is not a recorded care event.
      CareItemState& timer = found->second;
      timer.elapsed_ms = 0;
      clear_announcements(timer);
      // A restarted timer owes nothing; left waiting it would be prompted
      // full.
      std::erase(data.runtime.pending_types, type);
    }
    if (std::find(types.begin(), types.end(), CareType::Movement) == types.end()) return;
    // Moving away from the desk ends the segment running now, whatever the
    // presence: the rest segment follows it, and the next tick opens a fresh
    // one after that, so no segment but the last is left open.
    if (!data.segments.empty() && !std::as_const(data.segments).back().end) {
      close_segment(data.segments.back(), now);
      count_own_change(data.segments.back(), data.maker_tag);
    }
    data.segments.push_back(ActivitySegment{
        .id = unused_segment_id(data.segments, with_maker_tag("seg_rest_" + std::to_string(now), data.maker_tag)),
        .start = now,
        .end = saturating_add(now, kRestSegmentMs),
        .state = ActivityState::Away,
        .maker = data.maker_tag,
    });
  });
  if (!saved) return std::unexpected(std::move(saved.error()));

  std::vector<std::string> words;
  words.reserve(types.size());
  for (CareType type : types) words.emplace_back(care_type_word(type));
  track(host, "rest_complete", nlohmann::json{{"types", json_string_array(words)}});
  return publish_snapshot(host);
}

std::expected<Snapshot, std::string> host_dismiss_prompt(Host& host) {
  const int64_t now = host.now_ms();
  {
    // Both locks at once, so the monitor cannot raise or drop a prompt
    // between the store change and the prompt going.
    HostLocks locks = host.lock_state_and_store();
    HostState& state = locks.state();
    if (state.care.prompt) {
      const CarePrompt& prompt = *state.care.prompt;
      const bool mobile = state.presence.context_signals.mobile_mode;
      const bool after_sunset = state.presence.context_signals.after_sunset;
      auto saved = commit_store_change(locks, [&](StoreData& data) {
        data.runtime.last_proactive_at = now;
        for (CareType type : prompt.types) {
          std::erase(data.runtime.pending_types, type);
          const double level = care_level(data.care.items, type);
          auto found = data.care.items.find(type);
          if (found == data.care.items.end() || !found->second.enabled) continue;
          // Each low and each due crossing is announced once; the user has
          // now seen this one. The type is named again after one more
          // interval of counted time, so a closed prompt is not the end of
          // its reminders.
          CareItemState& timer = found->second;
          timer.low_notified = true;
          if (level <= 0) timer.due_notified = true;
          timer.dismissed_until_elapsed_ms =
              saturating_add(timer.elapsed_ms, static_cast<int64_t>(timer.interval_min) * 60'000);
        }
        data.rhythm.last_notify_at = now;
        record_prompt_outcome(data, state.care.prompt, "dismissed", now, mobile, after_sunset);
      });
      // Dropping the prompt without its marks would let the next tick raise
      // it again at once; all of it waits for a save that works.
      if (!saved) return std::unexpected(std::move(saved.error()));
    }
    state.care.prompt.reset();
    state.care.guide_key.reset();
    // Nothing is left to keep the bubble up, so it may hide at the next
    // publication.
    state.desktop.cloud_hide_not_before = 0;
  }
  return publish_snapshot(host);
}

void add_rest_commands(CommandTable& table, Host& host) {
  table.add(command_row("set_rest_active", Runs::Sync, args(arg<bool>("active")),
                        [&host](bool active) -> CommandResult {
                          return snapshot_reply(host_set_rest_active(host, active));
                        }));
  table.add(command_row("rest_complete_real", Runs::Sync, args(arg<std::vector<CareType>>("types")),
                        [&host](std::vector<CareType> types) -> CommandResult {
                          return snapshot_reply(rest_complete_real(host, types));
                        }));
  table.add(command_row("dismiss_prompt", Runs::Sync, args(),
                        [&host]() -> CommandResult { return snapshot_reply(host_dismiss_prompt(host)); }));
}

}  // namespace vemora
