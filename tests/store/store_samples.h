#pragma once
// A store document with something in every section, for tests that must see
// each kind of value survive a copy, a save and a load.

#include <string>

#include "store/store_data.h"

namespace vemora::testing {

// A confirmed care event that ends at `at`, its kind alternating with `n`
// (water, then eyes), with an id unique to the pair.
inline CareEvent event_at(int64_t at, int n) {
  CareEvent e;
  e.id = "evt_" + std::to_string(at) + "_" + std::to_string(n);
  e.types = {n % 2 == 0 ? CareType::Water : CareType::Eyes};
  e.confirmed_by_user = true;
  e.confirmation = "manual";
  e.start_time = at - 1000;
  e.end_time = at;
  e.created_at = at;
  return e;
}

inline StoreData sample_store_data(int64_t t = 1'741'600'000'000) {
  StoreData d = fresh_store_data(t);
  d.settings.nickname = "小獭";
  d.settings.care[CareType::Water].interval_min = 45;
  d.settings.ai.api_key = "sk-secret";
  d.care.items[CareType::Eyes].last_confirmed_at = t - 60'000;
  d.runtime.pending_types = {CareType::Water, CareType::Movement};
  d.runtime.snooze_until = t + 600'000;

  CareEvent event;
  event.id = "evt_1";
  event.types = {CareType::Water};
  event.confirmed_by_user = true;
  event.confirmation = "manual";
  event.start_time = t - 1000;
  event.end_time = t;
  event.amount_ml = 250;
  event.note = "一杯温水\n\"慢慢喝\"";
  event.created_at = t;
  event.revisions.push_back(Revision{.at = t, .types = {CareType::Eyes}, .start_time = t - 5, .end_time = t});
  d.events.push_back(event);
  d.ledger.push_back(RewardEntry{.id = "evt_1:water:energy",
                                 .kind = RewardKind::Energy,
                                 .amount = 3,
                                 .source_event_id = "evt_1:water",
                                 .created_at = t});
  d.segments.push_back(ActivitySegment{.id = "seg_1", .start = t - 5000, .end = t, .state = ActivityState::Active});
  d.segments.push_back(ActivitySegment{.id = "seg_2", .start = t, .end = std::nullopt, .state = ActivityState::Idle});
  d.pet.life.last_returned_trip_id = "trip_1";

  d.guide = GuideSession{.id = "guide_1",
                         .type = CareType::Eyes,
                         .step = GuideStep::Awaiting,
                         .started_at = t,
                         .ends_at = t + 20'000,
                         .duration_ms = 20'000,
                         .suggestion = std::nullopt};
  d.away = AwaySession{.id = "away_1", .start = t - 90'000, .asked = true, .kind = "walk", .manual = true};
  d.onboarding_done = true;
  d.daily_summary_shown_on = "2025-03-10";
  d.goals.push_back(Goal{.id = "goal_1", .text = "早点睡", .created_at = t, .updated_at = t, .scope = "day"});
  d.reflections.push_back(Reflection{.id = "ref_1", .date = "2025-03-10", .text = "还不错", .mood = "good"});
  d.journeys.push_back(JourneyState{.id = "stage_0", .kind = "stage", .step = 2, .choices = {1, 0}});
  d.discoveries.push_back(Discovery{.id = "souv_1", .kind = "souvenir", .title = "松果", .at = t});
  d.rhythm.fired = {"evening_2025-03-10"};
  d.ops = {"op_a", "op_b"};
  d.last_backup_at = t - 1;
  d.telemetry_client_id = "client-1";
  d.maker_tag = "k3f9a2qz";

  Trip trip;
  trip.id = "trip_1";
  trip.place = PlaceSnapshot{.provider = "local", .provider_id = "p1", .name = "湖边", .category = "park",
                             .lat = 31.2304, .lon = 121.4737};
  trip.status = "settled";
  trip.experience = Experience{.lines = {"风很轻。"}, .template_version = "travel_v1", .inputs = "park|1|800|1"};
  trip.receipt = Receipt{};
  trip.receipt->no = 1;
  trip.receipt->snapshot.lines = {"MORA-VI", "湖边"};
  d.travel.trips.push_back(trip);
  d.travel.home = HomeFix{.label = "家", .city = "上海", .lat = 31.2, .lon = 121.5, .source = "manual"};
  d.travel.max_stage = 2;

  d.ai.travel_drafts["trip_1"] = TravelAiDraft{};
  d.ai.receipt_insights["weekly:2025-03-10"] = {"这一周喝水更规律了。"};
  d.ai.suggestions.push_back(RhythmSuggestion{.id = "sug_1", .patch = {{"intervalMin", 50}, {"note", "x"}}});
  d.context.weights.on_app_switch = 0.25f;
  d.context.weights.samples = 7;
  ContextSlotAggregate slot;
  slot.date = "2025-03-10";
  slot.slot = "morning";
  slot.active_sec = 1200;
  d.context.slots.push_back(slot);
  return d;
}

}  // namespace vemora::testing
