#include "host/snapshot_assembly.h"
#include "desktop_ui/windows.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

#include "ai/behavior_profile.h"
#include "base/calendar/logical_day.h"
#include "host/publication.h"
#include "travel/travel_section.h"
#include "core/care_levels.h"
#include "core/context_model.h"
#include "core/growth.h"
#include "base/calendar/local_time.h"
#include "platform/shell.h"
#include "core/day_stats.h"
#include "receipts/goal_nudges.h"
#include "store/ai_settings.h"
#include "base/saturating.h"

namespace vemora {
namespace {

constexpr int64_t kDayMs = 86'400'000;
// A quiet pet keeps the line of the care just confirmed for this long.
constexpr int64_t kReliefLineMs = 1'000;
// The evening hint waits until the day has held an hour of use.
constexpr int64_t kEveningMinActiveMs = 3'600'000;
constexpr uint32_t kRhythmDays = 7;
// goalMl when the settings hold no water entry.
constexpr uint32_t kDefaultWaterGoalMl = 1'700;

struct PoseLine {
  std::string_view pose;
  std::string_view line;
};

constexpr std::array<PoseLine, 8> kPoseLines{{
    {"water", "要不要陪我喝口水？"},
    {"eyes", "陪我看看远处，好吗？"},
    {"movement", "一起伸个懒腰吧。"},
    {"need", "等你一起休息一下。"},
    {"rest", "慢慢来，不用盯着屏幕。"},
    {"relief", "已记录，舒服地伸展一下。"},
    {"full", "本轮关怀已补齐。"},
    {"quiet", "安静陪着你。"},
}};
constexpr std::string_view kCalmLine = "今天也一起慢慢来。";

std::string_view evening_hint(ProfilePreset profile) {
  switch (profile) {
    case ProfilePreset::Office:
      return "已经很晚了，今天就到这里吧。把屏幕调暗，留给明天。";
    case ProfilePreset::Student:
      return "已经不早啦，今晚学习就到这里吧。给大脑留点消化时间，明天继续。";
    case ProfilePreset::NightOwl:
      return "夜深了，今天就先画个句号吧。合上屏幕歇一会儿，剩下的留给明天。";
    case ProfilePreset::Minimal:
      break;
  }
  return "已到晚间提醒时间，今天用机辛苦了，记得适时休息。";
}

// The current run of use: 30, 50, 75 and 100 minutes raise the level.
uint32_t streak_level(int64_t streak_ms) {
  if (streak_ms >= 6'000'000) return 4;
  if (streak_ms >= 4'500'000) return 3;
  if (streak_ms >= 3'000'000) return 2;
  if (streak_ms >= 1'800'000) return 1;
  return 0;
}

bool guide_in_progress(const GuideSession& guide) {
  return guide.step == GuideStep::Running || guide.step == GuideStep::Awaiting;
}

bool has_type(const std::vector<CareType>& types, CareType type) {
  return std::ranges::find(types, type) != types.end();
}

// --- care, water, totals, pet -----------------------------------------------

// The care view and today's water come from one walk over the events, which
// grow without bound.
struct CareAndWater {
  CareView care;
  WaterView water;
};

struct EventFigures {
  std::array<bool, kCareTypes.size()> recorded_mask{};
  bool first_record = true;
  uint32_t today_ml = 0;
};

EventFigures event_figures(const std::vector<CareEvent>& events, const LogicalDay& today) {
  EventFigures figures;
  for (const CareEvent& event : events) {
    if (!event.confirmed_by_user) continue;
    for (CareType type : event.types) figures.recorded_mask[static_cast<size_t>(type)] = true;
    if (!event.types.empty()) figures.first_record = false;
    if (event.amount_ml && *event.amount_ml > 0 && has_type(event.types, CareType::Water) &&
        today.contains(event.start_time)) {
      // No day holds 4,000 m³ of water; should an imported record claim it,
      // the day shows the most it can rather than a wrapped small number.
      if (__builtin_add_overflow(figures.today_ml, *event.amount_ml, &figures.today_ml)) {
        figures.today_ml = std::numeric_limits<uint32_t>::max();
      }
    }
  }
  return figures;
}

CareAndWater care_and_water(const StoreData& data, const LogicalDay& today, uint8_t cutoff, int64_t now,
                            const Clock& clock) {
  // The walk is kept while the events and the day stay the same: the
  // snapshot is built every second and the events grow without bound.
  using Key = std::tuple<uint64_t, std::string, uint8_t, const Clock*>;
  static thread_local LastResult<Key, EventFigures> last;
  const EventFigures& figures =
      last.get(Key(data.events.stamp(), today.key(), cutoff, &clock), [&] { return event_figures(data.events, today); });
  const uint32_t today_ml = figures.today_ml;
  const bool first_record = figures.first_record;
  std::set<CareType> recorded;
  for (CareType type : kCareTypes) {
    if (figures.recorded_mask[static_cast<size_t>(type)]) recorded.insert(type);
  }
  const bool guide_active = data.guide && guide_in_progress(*data.guide);
  const auto water = data.settings.care.find(CareType::Water);
  return CareAndWater{
      .care = care_view(data.care, data.runtime, data.settings, now, recorded, first_record, guide_active),
      .water =
          WaterView{
              .today_ml = today_ml,
              .goal_ml = water != data.settings.care.end() ? water->second.daily_ml : kDefaultWaterGoalMl,
          },
  };
}

TotalsView totals_view(const LedgerSums& sums, const TravelView& travel) {
  return TotalsView{
      .energy = sums.energy,
      .xp = sums.xp,
      .bond = sums.bond,
      .stage = travel.stage,
      .stage_name = travel.stage_name,
      .next_stage_xp = stage_for_xp(sums.xp).next_threshold,
      .today_vitality = travel.today_vitality,
      .next_stage_vitality = travel.next_stage_vitality,
  };
}

PetState pet_view(const StoreData& data, const HostState& state, int64_t now) {
  PetState pet = data.pet;
  pet.pose = data.runtime.expression.empty() ? std::string("calm") : data.runtime.expression;
  refresh_pet_life(pet, now);
  std::string_view line = pose_line(pet.pose);
  // Right after a confirmation the quiet pet still answers the care just
  // given, for as long as the charge animation plays.
  if (pet.pose == "quiet" && state.care.charge && !state.care.charge->types.empty()) {
    int64_t since = 0;
    if (!__builtin_sub_overflow(now, state.care.charge->at, &since) && since >= 0 && since <= kReliefLineMs) {
      const bool celebrated = state.care.celebration && state.care.celebration->event_id == state.care.charge->event_id;
      line = pose_line(celebrated ? "full" : "relief");
    }
  }
  pet.line = std::string(line);
  return pet;
}

// --- cloud ------------------------------------------------------------------

bool is_before(const std::optional<int64_t>& until, int64_t now) { return until && now < *until; }

bool cloud_active(const HostState& state, const StoreData& data, int64_t now, bool main_window_visible) {
  if (!state.care.rest_active && state.care.guide_key && data.guide && data.guide->id == *state.care.guide_key &&
      guide_in_progress(*data.guide)) {
    return true;
  }
  if (!state.care.rest_active && !state.receipts.receipt_active &&
      (state.care.prompt || cloud_prompt_key(state, data, now, main_window_visible))) {
    const RuntimeState& runtime = data.runtime;
    const bool hidden_by_fullscreen = state.presence.fullscreen_active && data.settings.desktop.hide_on_fullscreen;
    if (!hidden_by_fullscreen && data.settings.notify.in_app && !runtime.paused && !runtime.meeting &&
        !runtime.auto_meeting && !is_before(runtime.mute_until, now) && !is_before(runtime.snooze_until, now)) {
      return true;
    }
  }
  // A bubble already up stays for its minimum time.
  return state.desktop.cloud_shown && now < state.desktop.cloud_hide_not_before;
}

// --- rhythm -----------------------------------------------------------------

int64_t current_streak_ms(const std::vector<ActivitySegment>& segments, int64_t now) {
  if (segments.empty() || segments.back().state != ActivityState::Active) return 0;
  size_t first = segments.size() - 1;
  while (first > 0 && segments[first - 1].state == ActivityState::Active) --first;
  const ActivitySegment& last = segments.back();
  const int64_t end = last.end ? std::min(*last.end, now) : now;
  int64_t streak = 0;
  if (__builtin_sub_overflow(end, segments[first].start, &streak)) {
    streak = end > 0 ? std::numeric_limits<int64_t>::max() : 0;
  }
  return std::max<int64_t>(streak, 0);
}

RhythmView rhythm_view(const StoreData& data, int64_t now, uint8_t cutoff, const LogicalDay& today,
                       const Clock& clock) {
  RhythmView rhythm;
  rhythm.days = day_activity_stats(data.segments, now, kRhythmDays, cutoff);
  for (const RhythmDay& day : rhythm.days) rhythm.week_active_ms = saturating_add(rhythm.week_active_ms, day.active_ms);
  rhythm.current_streak_ms = current_streak_ms(data.segments, now);
  rhythm.level = streak_level(rhythm.current_streak_ms);

  const WorkSettings& work = data.settings.work;
  if (work.evening_remind_enabled && !rhythm.days.empty() && rhythm.days.back().active_ms >= kEveningMinActiveMs &&
      is_past_hour(now, std::min<uint32_t>(work.evening_remind_hour, 23), cutoff) &&
      std::ranges::find(data.rhythm.fired, "evening_" + today.key()) == data.rhythm.fired.end()) {
    rhythm.evening_hint = std::string(evening_hint(data.settings.profile));
  }

  const std::vector<std::string>& high = data.rhythm.high_days;
  if (high.size() >= 3) {
    const size_t n = high.size();
    rhythm.three_day_high = high[n - 1] == today.key() &&
                            high[n - 2] == day_key_with_cutoff(now - kDayMs, cutoff, clock) &&
                            high[n - 3] == day_key_with_cutoff(now - 2 * kDayMs, cutoff, clock);
  }
  return rhythm;
}

// --- receipt window ---------------------------------------------------------

ReceiptView receipt_view(const HostState& state, const StoreData& data, const LogicalDay& today) {
  ReceiptView view{
      .queued = state.receipts.receipt_queued,
      .daily = state.receipts.receipt_daily,
      .weekly = state.receipts.receipt_weekly,
      .offwork_printed_today = data.offwork_printed_on && *data.offwork_printed_on == today.key(),
  };
  if (state.receipts.receipt_trip_id) {
    const auto trip = std::ranges::find(data.travel.trips, *state.receipts.receipt_trip_id, &Trip::id);
    if (trip != data.travel.trips.end() && trip->receipt) view.receipt = trip_receipt_view(*trip->receipt, trip->id);
  }
  view.active = state.receipts.receipt_active && (view.receipt || view.daily || view.weekly);
  return view;
}

// --- AI ---------------------------------------------------------------------

ContextView context_view(const HostState& state, const StoreData& data, const BehaviorProfile& profile, int64_t now) {
  const ContextSignals& signals = state.presence.context_signals;
  const PrivacySettings& privacy = data.settings.privacy;
  ContextView view{
      .enabled = privacy.detection_enabled && privacy.context_signals_enabled,
      .vector = signals.vector,
      .baseline = context_baseline(data.context.slots, profile.avg_offwork_hour),
      .timing_cue = signals.timing_cue,
      .rest_hint = signals.rest_hint,
      .mobile_mode = signals.mobile_mode,
      .after_sunset = signals.after_sunset,
      .feedback_samples = data.context.weights.samples,
  };
  const std::optional<ContextPolicyBias>& bias = data.context.policy_bias;
  if (bias && now < bias->expires_at && !bias->reason.empty()) view.policy_reason = bias->reason;
  return view;
}

AiView ai_view(const HostState& state, const StoreData& data, int64_t now, const Clock& clock) {
  const AiSettings& settings = data.settings.ai;
  const AiState& ai = data.ai;
  AiView view{
      .ready = settings.enabled && ai_settings_ready(settings),
      .provider = settings.provider,
      .behavior_profile = build_behavior_profile(data, now),
      .memories = ai.memories,
      .last_memory_refresh_at = ai.last_memory_refresh_at,
      .last_error = ai.last_error,
  };
  for (const RhythmSuggestion& suggestion : ai.suggestions) {
    if (!suggestion.dismissed && !suggestion.applied) view.suggestions.push_back(suggestion);
  }
  // The line pack follows the calendar date, not the logical day.
  if (ai.ambient_cache && ai.ambient_cache->date == day_key_with_cutoff(now, 0, clock)) {
    view.ambient_cache = ai.ambient_cache;
  }
  view.context_view = context_view(state, data, view.behavior_profile, now);
  return view;
}

// --- the rest ---------------------------------------------------------------

CapabilitiesView capabilities_view(const Host& host, const HostState& state) {
  bool autostart = false;
  if (host.app != nullptr) autostart = host.app->launch_at_login().value_or(false);
  return CapabilitiesView{
      .notifications = "granted",
      .detection = state.presence.detection_available ? "available" : "unsupported",
      .autostart = autostart,
      .tray = true,
  };
}

}  // namespace

std::string_view pose_line(std::string_view pose) {
  for (const PoseLine& row : kPoseLines) {
    if (row.pose == pose) return row.line;
  }
  return kCalmLine;
}

std::optional<std::string> cloud_prompt_key(const HostState& state, const StoreData& data, int64_t now,
                                            bool main_window_visible) {
  if (main_window_visible || state.care.rest_active || state.receipts.receipt_active || state.care.prompt || state.care.guide_key) {
    return std::nullopt;
  }
  if (now < state.desktop.cloud_hide_not_before || !data.away || !data.away->asked) return std::nullopt;
  const std::optional<std::string>& event_id = data.away->inferred_event_id;
  if (!event_id || event_id == state.desktop.closed_away_id) return std::nullopt;
  return "away_" + *event_id;
}

Snapshot compose_snapshot(const Host& host, const HostState& state, StoreData& data, SnapshotTextCache& texts,
                          bool main_window_visible, int64_t now) {
  const Clock& clock = host.clock();
  const uint8_t cutoff = day_cutoff(data.settings.work);
  const LogicalDay today(now, cutoff, clock);

  Snapshot snapshot;
  CareAndWater care = care_and_water(data, today, cutoff, now, clock);
  snapshot.care = std::move(care.care);
  snapshot.water = care.water;
  const LedgerSums sums = ledger_sums(data.ledger, today);
  snapshot.pet = pet_view(data, state, now);

  // The store updates come before the values that show them.
  data.active_journey_id.reset();
  data.journey_identity_resolved = true;
  data.travel.max_stage = std::max(data.travel.max_stage, stage_of(sums, data.travel));
  snapshot.travel = travel_view(data, sums, today, now, texts.receipts);
  snapshot.growth = growth_view(data, now);

  snapshot.totals = totals_view(sums, snapshot.travel);
  snapshot.version = state.publish_count;
  snapshot.settings = data.settings;
  snapshot.activity = data.runtime.activity;
  snapshot.runtime = data.runtime;
  snapshot.events = texts.events.text_of(data.events);
  snapshot.segments = texts.segments.text_of(data.segments);
  snapshot.guide = data.guide;
  snapshot.away = data.away;
  snapshot.capabilities = capabilities_view(host, state);
  snapshot.charge = state.care.charge;
  snapshot.celebration = state.care.celebration;
  snapshot.prompt = state.care.prompt;
  snapshot.cloud = CloudView{
      .active = cloud_active(state, data, now, main_window_visible),
      .position = state.desktop.cloud_corner,
      .preview = state.desktop.preview,
  };
  snapshot.undo = state.care.undo;
  snapshot.onboarding_done = data.onboarding_done;
  snapshot.now = now;
  snapshot.goals = data.goals;
  snapshot.goal_nudges = build_goal_nudges(data, now);
  snapshot.reflections = data.reflections;
  snapshot.rhythm = rhythm_view(data, now, cutoff, today, clock);
  snapshot.backup = state.backup.view;
  snapshot.schema = data.schema;
  snapshot.display_collection_id = data.display_collection_id;
  snapshot.active_journey_id = data.active_journey_id;
  snapshot.journey_identity_resolved = data.journey_identity_resolved;
  snapshot.receipt = receipt_view(state, data, today);
  snapshot.ai = ai_view(state, data, now, clock);
  return snapshot;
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
