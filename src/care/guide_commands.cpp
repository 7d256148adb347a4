/*
 * Starts, cancels and completes a guided care session and offers the three as commands. Start and
 * cancel commit the stored guide first and touch the run-time marks only once that succeeded, then
 * publish a snapshot. Completing takes another path: it copies the running guide, clears its key
 * and hands a confirmation request to the shared care recording, whose snapshot or error becomes
 * the reply.
 */
#include "care/guide_commands.h"
#include "desktop_ui/windows.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "care/care_commands.h"
#include "host/publication.h"
#include "core/care_confirmation.h"
#include "core/guided_care.h"
#include "base/saturating.h"
#include "store/text_limits.h"
#include "telemetry/telemetry.h"

namespace vemora {
namespace {


}  // namespace

std::expected<Snapshot, std::string> host_start_guide(Host& host, CareType type, std::optional<std::string> suggestion,
                                                      GuideOrigin origin, const Publish& how) {
  if (suggestion) {
    if (auto too_long = text_too_long("引导提示", *suggestion, kMaxGuideSuggestionChars)) {
      return std::unexpected(std::move(*too_long));
    }
  }
  const int64_t now = host.now_ms();
  // Asked before any lock: the window query may wait for the event loop.
  const bool main_visible = host.app != nullptr && is_main_window_visible(*host.app);

  // Filled inside the commit but declared out here, because the bubble and the guide key need the
  // same id afterwards.
  std::string id;
  auto saved = commit_store_change(*host.store, [&](StoreData& data) -> std::expected<void, std::string> {
    // A guide whose time ran out is judged as the monitor will see it, even
    // if the monitor has not stored that yet.
    if (guide_in_progress(normalize_guide(data.guide, now).guide)) {
      return std::unexpected(std::string(kGuideInProgressText));
    }
    id = guide_id(now, data.created_at, data.events.size());
    data.guide = make_guide_session(id, type, now, guide_duration_ms(data.settings.guide_seconds),
                                    std::move(suggestion));
    return {};
  });
  // A refused or failed commit leaves here, so the prompt and the bubble stay as they were.
  if (!saved) return std::unexpected(std::move(saved.error()));

  {
    // Both locks are taken because the prompt and bubble marks live in the host state, while the
    // pending types and notice clocks live in the store.
    HostLocks locks = host.lock_state_and_store();
    HostState& state = locks.state();
    StoreData& data = locks.data();
    // Worked out before the prompt is reset below, since a prompt on screen is itself a reason to
    // show the guide. A start from a visible main window with neither prompt nor bubble leaves
    // `guide_key` alone.
    const bool show = origin == GuideOrigin::Tray || state.desktop.cloud_shown || state.care.prompt || !main_visible;
    if (state.care.prompt) {
      // The guide answers the prompt; its other types are still owed. These
      // run-time fields reach the file with the next save.
      const CarePrompt prompt = std::move(*state.care.prompt);
      state.care.prompt.reset();
      data.runtime.last_proactive_at = now;
      data.rhythm.last_notify_at = now;
      for (CareType asked : prompt.types) {
        if (asked == type) continue;
        std::vector<CareType>& pending = data.runtime.pending_types;
        // With a prompt for Water and a second type, a guide of the second type leaves Water
        // pending; the search keeps Water from being listed twice.
        if (std::find(pending.begin(), pending.end(), asked) == pending.end()) pending.push_back(asked);
      }
    }
    if (show) {
      if (state.desktop.cloud_shown) {
        // The bubble is up: it switches to the guide where it stands.
        state.desktop.cloud_key = id;
      } else {
        // Only a bubble not yet up takes its corner from the settings; one already shown is not
        // moved.
        state.desktop.cloud_corner = data.settings.notify.cloud_position;
      }
      state.care.guide_key = id;
    }
  }
  return publish_snapshot(host, how);
}

std::expected<Snapshot, std::string> host_cancel_guide(Host& host) {
  const int64_t now = host.now_ms();
  // This change has no refusal of its own: with no guide stored, the reset does nothing and both
  // clocks still restart.
  auto saved = commit_store_change(*host.store, [&](StoreData& data) {
    data.guide.reset();
    data.runtime.last_proactive_at = now;
    data.rhythm.last_notify_at = now;
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  {
    HostStateLock state = host.lock_state();
    state->care.guide_key.reset();
    // A cancel at 1,000,000 holds prompts until 1,300,000, but a hold already reaching 1,500,000
    // stays. The saturating sum keeps a huge clock value from wrapping into the past.
    hold_prompts_until(*state, saturating_add(now, kGuideCancelQuietMs));
  }
  return publish_snapshot(host);
}

std::expected<Snapshot, std::string> host_complete_guide(Host& host) {
  // The guide is copied out, so the request below and the telemetry describe this same session
  // whatever happens to the stored one meanwhile.
  const std::optional<GuideSession> guide = with_store(host, [](const StoreData& data) {
    return guide_in_progress(data.guide) ? data.guide : std::nullopt;
  });
  if (!guide) return std::unexpected(std::string(kNoGuideInProgressText));
  // The lock is a temporary that ends with this statement, so it is not held while the
  // confirmation is recorded.
  host.lock_state()->care.guide_key.reset();

  // The end comes from the planned length, not the clock: a guide started at 1,000,000 for 60,000
  // ms is recorded as ending at 1,060,000, even when completed at 1,090,000.
  const CareConfirmRequest request{
      .start_time = guide->started_at,
      .end_time = saturating_add(guide->started_at, guide->duration_ms),
      .duration_ms = guide->duration_ms,
      // Completing the same guide twice records it once.
      .operation_id = "guide-complete-" + guide->id,
      .confirmation = "guide",
      .session_id = guide->id,
      .backfill = false,
  };
  auto snapshot = record_care_confirmation(host, {guide->type}, request);
  // A failed confirmation returns before the telemetry, so it is not counted as a completed guide.
  if (!snapshot) return snapshot;
  if (host.telemetry) {
    record_event(*host.telemetry, "guide_complete", "care",
                 nlohmann::json{{"care_type", care_type_word(guide->type)},
                                {"duration_sec", guide_duration_sec(guide->duration_ms)}});
  }
  return snapshot;
}

// The handlers keep a reference to `host`, so it must outlive the table.
void add_guide_commands(CommandTable& table, Host& host) {
  table.add(command_row("start_guide", Runs::Async,
                        args(arg<CareType>("careType"), arg<std::optional<std::string>>("suggestion")),
                        [&host](CareType type, std::optional<std::string> suggestion) -> CommandResult {
                          return snapshot_reply(host_start_guide(host, type, std::move(suggestion), GuideOrigin::Window));
                        }));
  table.add(command_row("cancel_guide", Runs::Async, args(),
                        [&host]() -> CommandResult { return snapshot_reply(host_cancel_guide(host)); }));
  table.add(command_row("complete_guide", Runs::Async, args(),
                        [&host]() -> CommandResult { return snapshot_reply(host_complete_guide(host)); }));
}

}  // namespace vemora
