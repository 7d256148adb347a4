#pragma once
// The history a steady user leaves behind, for the benchmarks: about fifteen
// confirmed care events a day with an energy and a bond entry per care type
// of each, the activity segments at the 600 the monitor keeps, three trips a
// week with their receipts, spends and keepsakes, a reflection every other
// day, a few goals a week and the bounded AI and context lists at their caps.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/maker_tag.h"
#include "store/store_data.h"

namespace vemora::bench_history {

constexpr int64_t kDay = 86'400'000;
constexpr int64_t kMinute = 60'000;
constexpr int64_t kStart = 1'704'067'200'000;  // 2024-01-01 00:00 UTC

inline std::string day_text(int day) {
  return "2024-" + std::to_string(1 + day / 28 % 12) + "-" + std::to_string(1 + day % 28);
}

inline const CareType kCycle[] = {CareType::Water, CareType::Eyes, CareType::Movement};

inline void add_confirmation(StoreData& d, int64_t at, int n) {
  CareEvent e;
  e.id = "evt_" + std::to_string(at) + "_" + std::to_string(n);
  e.types = {kCycle[n % 3]};
  if (n % 5 == 4) e.types.push_back(kCycle[(n + 1) % 3]);
  e.confirmed_by_user = true;
  e.confirmation = "manual";
  e.start_time = at - 2 * kMinute;
  e.end_time = at;
  if (e.types[0] == CareType::Water) e.amount_ml = 250;
  if (e.types[0] == CareType::Movement) e.duration_ms = 5 * kMinute;
  e.reward_granted = true;
  e.created_at = at;
  for (CareType type : e.types) {
    const std::string source = e.id + ":" + std::string(care_type_word(type));
    d.ledger.push_back({.id = source + ":energy",
                        .kind = RewardKind::Energy,
                        .amount = 3,
                        .source_event_id = source,
                        .created_at = at});
    d.ledger.push_back(
        {.id = source + ":bond", .kind = RewardKind::Bond, .amount = 1, .source_event_id = source, .created_at = at});
  }
  d.events.push_back(std::move(e));
}

// The history starts at `start`; the desktop benchmarks end it at the start
// of today, so no record lies in the future.
inline StoreData history(int days, int64_t start = kStart) {
  StoreData d = fresh_store_data(start);
  d.onboarding_done = true;
  d.journey_identity_resolved = true;
  d.settings.nickname = "小獭";
  d.travel.home =
      HomeFix{.label = "家", .city = "上海", .lat = 31.2, .lon = 121.5, .source = "manual", .updated_at = start};
  int trip_no = 0;
  for (int day = 0; day < days; ++day) {
    const int64_t morning = start + day * kDay + 9 * 60 * kMinute;
    for (int n = 0; n < 15; ++n) add_confirmation(d, morning + n * 36 * kMinute, n);
    if (day % 2 == 0) {
      d.reflections.push_back({.id = "ref_" + std::to_string(day),
                               .date = day_text(day),
                               .text = "今天喝水比昨天规律，下午有点累。",
                               .mood = "ok",
                               .created_at = morning + 12 * 60 * kMinute,
                               .updated_at = morning + 12 * 60 * kMinute});
    }
    if (day % 7 < 3) {
      d.goals.push_back({.id = "goal_" + std::to_string(day),
                         .text = "午饭后出门走十分钟",
                         .created_at = morning,
                         .updated_at = morning,
                         .due_date = day_text(day),
                         .scope = "day",
                         .done_at = morning + 5 * 60 * kMinute});
    }
    d.ai.receipt_insights["yesterday:" + day_text(day)] = {"昨天的节奏很稳。", "眼睛休息得少了一点。"};
    if (day % 7 == 1 || day % 7 == 3 || day % 7 == 5) {
      const int64_t start = morning + 3 * 60 * kMinute;
      const std::string place_id = "poi_" + std::to_string(trip_no % 60);
      Trip trip;
      trip.id = "trip_" + std::to_string(start);
      trip.place = {.provider = "local",
                    .provider_id = place_id,
                    .name = "滨江步道",
                    .category = "park",
                    .lat = 31.2304 + trip_no * 1e-4,
                    .lon = 121.4737 - trip_no * 1e-4,
                    .admin = "浦东新区",
                    .country = "中国"};
      trip.origin = d.travel.home;
      trip.distance_m = 1800;
      trip.bearing_deg = 135;
      trip.band = 1;
      trip.started_at = start;
      trip.ends_at = start + 40 * kMinute;
      trip.cost = 12;
      trip.status = "settled";
      trip.experience = Experience{.lines = {"江风有点凉。", "看见一只白鹭站在石头上。", "回来的路上闻到了桂花香。"},
                                   .template_version = "travel_v1",
                                   .inputs = "park|1|1800|1"};
      const Collectible keepsake{.id = "col_" + place_id,
                                 .place_id = place_id,
                                 .name = "江边的小石子",
                                 .family = "stone",
                                 .text = "被水磨得很圆。",
                                 .first_at = start,
                                 .visit_count = static_cast<uint32_t>(1 + trip_no / 60)};
      trip.collectible = keepsake;
      trip.receipt = Receipt{.no = static_cast<uint32_t>(trip_no + 1), .printed_at = trip.ends_at};
      trip.receipt->snapshot = {.lines = {"MORA-VI 旅行小票", "滨江步道", "1.8 km 东南", "江风有点凉。",
                                          "看见一只白鹭站在石头上。", "回来的路上闻到了桂花香。", "谢谢你陪我出门"},
                                .place = trip.place,
                                .distance_m = 1800,
                                .bearing_deg = 135,
                                .cost = 12,
                                .today_left = 30,
                                .growth = 400 + trip_no,
                                .started_at = start,
                                .ends_at = trip.ends_at,
                                .origin_label = "家",
                                .origin_source = "manual",
                                .experience = trip.experience->lines,
                                .collectible = keepsake,
                                .visit_no = keepsake.visit_count,
                                .band = 1,
                                .duration_ms = 40 * kMinute};
      trip.today_left_at_return = 30;
      trip.growth_at_return = 400 + trip_no;
      trip.visit_no = keepsake.visit_count;
      d.travel.spends.push_back(
          {.id = "spend_" + std::to_string(start), .trip_id = trip.id, .amount = 12, .at = start});
      if (trip_no < 60) {
        d.travel.collectibles.push_back(keepsake);
        d.travel.candidates.push_back(trip.place);
        d.discoveries.push_back({.id = "souv_" + place_id,
                                 .kind = "souvenir",
                                 .title = keepsake.name,
                                 .text = keepsake.text,
                                 .at = start,
                                 .source_id = trip.id});
      }
      d.travel.trips.push_back(std::move(trip));
      ++trip_no;
    }
  }
  d.travel.next_receipt_no = static_cast<uint32_t>(trip_no + 1);

  const int64_t end = start + days * kDay;
  for (int i = 0; i < 600; ++i) {
    const int64_t start = end - (600 - i) * 10 * kMinute;
    d.segments.push_back({.id = "seg_" + std::to_string(start),
                          .start = start,
                          .end = i == 599 ? std::nullopt : std::optional<int64_t>(start + 10 * kMinute),
                          .state = i % 3 == 2 ? ActivityState::Idle : ActivityState::Active});
  }
  for (int i = 0; i < 40; ++i) {
    d.pet.daily.push_back({.id = "life_" + std::to_string(end - i * kMinute),
                           .at = end - i * kMinute,
                           .text = "伙伴在窗边发了一会儿呆。",
                           .kind = "life"});
  }
  for (int i = 0; i < 120; ++i) {
    d.ai.prompt_outcomes.push_back({.at = end - i * 30 * kMinute,
                                    .care_type = kCycle[i % 3],
                                    .hour = static_cast<uint8_t>(9 + i % 9),
                                    .action = "confirmed",
                                    .timing_cue = "app_switch"});
  }
  for (int i = 0; i < 75; ++i) {
    ContextSlotAggregate slot;
    slot.date = day_text(days - 1 - i / 4);
    slot.slot = i % 4 == 0 ? "morning" : i % 4 == 1 ? "afternoon" : i % 4 == 2 ? "evening" : "night";
    slot.active_sec = 3600;
    slot.app_switches = 140;
    d.context.slots.push_back(slot);
  }
  for (int i = 0; i < 256; ++i) d.ops.push_back("op_" + std::to_string(end - i));
  return d;
}

// The tag the tagged history's computer made at its first start.
inline constexpr std::string_view kOwnTag = "desk0001";

// The same history as a store a few weeks on the tagged id forms leaves it:
// the store's tag made, and every kept segment's id carrying it as the
// monitor makes them ("seg_{ms}_{n}.{tag}").
inline StoreData tagged_history(int days, int64_t start = kStart) {
  StoreData d = history(days, start);
  d.maker_tag = std::string(kOwnTag);
  std::vector<ActivitySegment>& segments = d.segments.edit();
  for (size_t i = 0; i < segments.size(); ++i) {
    segments[i].id = with_maker_tag("seg_" + std::to_string(segments[i].start) + "_" + std::to_string(i), d.maker_tag);
  }
  return d;
}

// What a merge of a backup carrying `count` segments made by `computers`
// other computers in turn leaves: segments of use two seconds long and a
// second apart, the last ending a minute before `now`, sorted in among the
// stored ones by their start as a merge sorts them. This computer's running
// segment is ended at `now` and goes on in a fresh one from there, the last
// of the list. With as many computers as segments, each made one.
inline void add_merged_segments(StoreData& d, int count, int computers, int64_t now) {
  std::vector<ActivitySegment>& segments = d.segments.edit();
  std::optional<ActivitySegment> continued;
  if (!segments.empty() && !segments.back().end) {
    ActivitySegment& running = segments.back();
    continued = ActivitySegment{.id = with_maker_tag("seg_" + std::to_string(now) + "_0", d.maker_tag),
                                .start = std::max(running.start, now),
                                .state = running.state};
    running.end = std::max(running.start, now);
  }
  const int64_t first = now - kMinute - int64_t{count} * 3'000;
  for (int n = 0; n < count; ++n) {
    const int64_t start = first + int64_t{n} * 3'000;
    const std::optional<std::string> tag = maker_tag_from(static_cast<uint64_t>(n % computers) + 1);
    segments.push_back({.id = with_maker_tag("seg_" + std::to_string(start) + "_1", tag),
                        .start = start,
                        .end = start + 2'000,
                        .state = ActivityState::Active});
  }
  std::ranges::stable_sort(segments, {}, &ActivitySegment::start);
  if (continued) segments.push_back(std::move(*continued));
}

// What a crafted backup brings for an id made from a time: `id` itself, the
// bubble's answer to it ("cloud_" and `id`), and `id` followed by "_2" up to
// "_{forms}" (none below 2), every one an unconfirmed water record stamped at
// `at`, appended to the history.
inline void add_held_id_forms(StoreData& d, const std::string& id, int forms, int64_t at) {
  const auto held = [&](std::string held_id) {
    CareEvent e;
    e.id = std::move(held_id);
    e.types = {CareType::Water};
    e.start_time = e.end_time = e.created_at = at;
    d.events.push_back(std::move(e));
  };
  held(id);
  held("cloud_" + id);
  for (int n = 2; n <= forms; ++n) held(id + "_" + std::to_string(n));
}

}  // namespace vemora::bench_history
