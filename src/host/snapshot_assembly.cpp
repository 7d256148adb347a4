#include "host/snapshot_assembly.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/calendar/logical_day.h"
#include "core/away_question.h"
#include "desktop_ui/windows.h"
#include "host/publication.h"
#include "receipts/goal_nudges.h"

namespace vemora {
namespace {

BubbleClaims bubble_claims(const HostState& state, const StoreData& data, bool main_window_visible, int64_t now,
                           const Clock& clock) {
  return BubbleClaims{
      .main_window_visible = main_window_visible,
      .rest_active = state.care.rest_active,
      .prompt = state.care.prompt.has_value(),
      .guide_key = state.care.guide_key ? &*state.care.guide_key : nullptr,
      .receipt_just_shown = receipt_just_shown(state.receipts, now),
      .fullscreen_active = state.presence.fullscreen_active,
      .away_question_waiting = away_question_waiting(data, now, clock),
  };
}

// The three store updates every build makes (see snapshot_assembly.h).
void settle_store_for_snapshot(StoreData& data, const LedgerSums& sums) {
  data.active_journey_id.reset();
  data.journey_identity_resolved = true;
  data.travel.max_stage = std::max(data.travel.max_stage, stage_of(sums, data.travel));
}

// The events the run-time marks name, which the window holds whatever their
// day.
std::vector<std::string> window_marks(const HostState& state, const StoreData& data) {
  std::vector<std::string> marks;
  if (state.care.charge) marks.push_back(state.care.charge->event_id);
  if (state.care.celebration) marks.push_back(state.care.celebration->event_id);
  if (state.care.undo) marks.push_back(state.care.undo->event_id);
  if (data.away && data.away->inferred_event_id) marks.push_back(*data.away->inferred_event_id);
  return marks;
}

}  // namespace

std::optional<std::string> cloud_prompt_key(const HostState& state, const StoreData& data, int64_t now,
                                            bool main_window_visible, const Clock& clock) {
  return cloud_prompt_key(state.desktop, bubble_claims(state, data, main_window_visible, now, clock), data, now);
}

Snapshot compose_snapshot(const Host& host, const HostState& state, StoreData& data, SnapshotTextCache& texts,
                          bool main_window_visible, int64_t now, EventsText events_text) {
  ++texts.whole_builds;
  const Clock& clock = host.clock();
  const uint8_t cutoff = day_cutoff(data.settings.work);
  const LogicalDay today(now, cutoff, clock);

  Snapshot snapshot;
  CareAndWater care = care_and_water(data, today, now);
  snapshot.care = std::move(care.care);
  snapshot.water = care.water;
  const LedgerSums sums = ledger_sums(data.ledger, today);
  snapshot.pet = pet_view(data, state.care, now);

  // The store updates come before the values that show them.
  settle_store_for_snapshot(data, sums);
  snapshot.travel = travel_view(data, sums, today, now, texts.receipts);
  snapshot.growth = growth_view(data, now);

  snapshot.totals = totals_view(sums, snapshot.travel);
  snapshot.version = state.publish_count;
  snapshot.settings = data.settings;
  snapshot.settings.desktop.launch_at_login = shown_launch_at_login(host.app, data.settings.desktop.launch_at_login);
  snapshot.activity = data.runtime.activity;
  snapshot.runtime = data.runtime;
  if (events_text == EventsText::Whole) fill_whole_events(snapshot, data, texts);
  snapshot.event_window = texts.event_window.text_of(data.events, today, now, window_marks(state, data));
  snapshot.events_total = data.events.size();
  snapshot.history_revision = texts.history.of(data.events.stamp());
  snapshot.segments = texts.segments.text_of(data.segments);
  snapshot.guide = data.guide;
  snapshot.away = data.away;
  snapshot.capabilities = capabilities_view(host.app, state.presence.detection_available);
  snapshot.tray_host = tray_host_view(state.desktop);
  snapshot.charge = state.care.charge;
  snapshot.celebration = state.care.celebration;
  snapshot.prompt = state.care.prompt;
  snapshot.cloud = cloud_view(state.desktop, bubble_claims(state, data, main_window_visible, now, clock), data, now);
  snapshot.undo = state.care.undo;
  snapshot.onboarding_done = data.onboarding_done;
  snapshot.now = now;
  snapshot.goals = texts.goals.text_of(data.goals);
  snapshot.goal_nudges = build_goal_nudges(data, now);
  snapshot.reflections = texts.reflections.text_of(data.reflections);
  snapshot.rhythm = rhythm_view(data, now, cutoff, today, clock);
  snapshot.backup = state.backup.view;
  snapshot.schema = data.schema;
  snapshot.display_collection_id = data.display_collection_id;
  snapshot.active_journey_id = data.active_journey_id;
  snapshot.journey_identity_resolved = data.journey_identity_resolved;
  snapshot.receipt = receipt_view(state.receipts, data, today);
  snapshot.ai = ai_view(state.presence.context_signals, data, now, clock);
  return snapshot;
}

Snapshot tray_part_snapshot(const HostState& state, const StoreData& data, int64_t now, const Clock& clock) {
  const LogicalDay today(now, day_cutoff(data.settings.work), clock);
  Snapshot snapshot;
  snapshot.care = care_and_water(data, today, now).care;
  snapshot.pet = pet_view(data, state.care, now);
  if (data.travel.active) snapshot.travel.active = trip_view(*data.travel.active, now);
  snapshot.settings = data.settings;
  snapshot.activity = data.runtime.activity;
  snapshot.runtime = data.runtime;
  snapshot.onboarding_done = data.onboarding_done;
  snapshot.now = now;
  return snapshot;
}

Snapshot compose_unseen_snapshot(const Host& host, const HostState& state, StoreData& data, bool main_window_visible,
                                 int64_t now) {
  // Experiences are unlocked by the monitor's own step, which runs before
  // every publication of its own.
  settle_store_for_snapshot(data, ledger_sums(data.ledger, LogicalDay(now, day_cutoff(data.settings.work), host.clock())));
  Snapshot snapshot = tray_part_snapshot(state, data, now, host.clock());
  snapshot.version = state.publish_count;
  snapshot.prompt = state.care.prompt;
  snapshot.cloud =
      cloud_view(state.desktop, bubble_claims(state, data, main_window_visible, now, host.clock()), data, now);
  return snapshot;
}

void fill_whole_events(Snapshot& snapshot, const StoreData& data, SnapshotTextCache& texts) {
  snapshot.events = texts.events.text_of(data.events);
}

Snapshot compose_snapshot(const Host& host, HostLocks& locks, bool main_window_visible, int64_t now) {
  return compose_snapshot(host, locks.state(), locks.data(), locks.caches().texts, main_window_visible, now);
}

Snapshot build_snapshot(Host& host) {
  const bool visible = host.app != nullptr && is_main_window_visible(*host.app);
  HostLocks locks = host.lock_state_and_store();
  return compose_snapshot(host, locks, visible, host.now_ms());
}

}  // namespace vemora
