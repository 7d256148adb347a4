#pragma once
// The snapshot: the one view model every window of the web interface renders,
// built afresh for each publication and each command that answers with it,
// written once as compact JSON and dropped. The back end never reads it back.
//
// Most sections embed stored records whole or reuse view records declared
// beside the code that computes them; the records below are the ones that
// exist only for the snapshot. Every record here is written only.
//
// The long history lists (care events, activity segments, trip receipts) do
// not travel as records: they travel as their finished JSON text (ArrayText),
// which the text cache (snapshot_text_cache.h) keeps and hands out again
// while the stored list is unchanged. A publication every second would
// otherwise copy and re-serialise the whole history each time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/identity.h"
#include "ai/behavior_profile.h"
#include "base/json/array_text.h"
#include "host/host_state.h"
#include "travel/travel_section.h"
#include "core/care_confirmation_types.h"
#include "core/care_levels.h"
#include "core/care_prompt.h"
#include "core/context_model.h"
#include "core/context_signals.h"
#include "core/growth.h"
#include "core/day_stats.h"
#include "receipts/goal_nudge.h"
#include "receipts/receipt_records.h"
#include "store/activity.h"
#include "store/ai_caches.h"
#include "store/ai_settings.h"
#include "store/ai_state.h"
#include "store/care_events.h"
#include "store/goals.h"
#include "base/json/record.h"
#include "store/pet_state.h"
#include "store/places.h"
#include "store/reflections.h"
#include "store/runtime_state.h"
#include "store/sessions.h"
#include "store/settings.h"
#include "store/settings_sections.h"
#include "store/trip.h"
#include "store/trip_receipt.h"
#include "core/travel_stages.h"

namespace vemora {



// Today's water.
struct WaterView {
  uint32_t today_ml = 0;
  uint32_t goal_ml = 0;
  bool operator==(const WaterView&) const = default;
};

// Reward totals and the growth stage.
struct TotalsView {
  int64_t energy = 0;
  int64_t xp = 0;
  int64_t bond = 0;
  uint64_t stage = 0;
  std::string stage_name;
  std::optional<int64_t> next_stage_xp;  // none at the last stage
  int64_t today_vitality = 0;
  std::optional<int64_t> next_stage_vitality;  // none at the last stage
  bool operator==(const TotalsView&) const = default;
};

// What the platform offers.
struct CapabilitiesView {
  std::string notifications = "granted";
  std::string detection = "available";  // or "unsupported"
  bool autostart = false;
  bool tray = true;
  bool operator==(const CapabilitiesView&) const = default;
};

// The cloud bubble's state. `position` is the corner latched by publication,
// not the setting.
struct CloudView {
  bool active = false;
  CloudPosition position = CloudPosition::BottomRight;
  std::optional<CloudPreview> preview;
  bool operator==(const CloudView&) const = default;
};

// Recent days' activity.
struct RhythmView {
  std::vector<RhythmDay> days;  // oldest first
  int64_t week_active_ms = 0;
  int64_t current_streak_ms = 0;
  uint32_t level = 0;
  std::optional<std::string> evening_hint;
  bool three_day_high = false;
  bool operator==(const RhythmView&) const = default;
};


// The receipt window's state.
struct ReceiptView {
  bool active = false;
  bool queued = false;
  std::optional<TripReceiptView> receipt;
  std::optional<DailyReceipt> daily;
  std::optional<WeeklyReceipt> weekly;
  bool offwork_printed_today = false;
  bool operator==(const ReceiptView&) const = default;
};

// The context model's current view.
struct ContextView {
  bool enabled = false;
  LoadVector vector;
  ContextBaseline baseline;
  std::string timing_cue;
  std::string rest_hint;
  bool mobile_mode = false;
  bool after_sunset = false;
  std::optional<std::string> policy_reason;
  uint32_t feedback_samples = 0;
  bool operator==(const ContextView&) const = default;
};

// The AI section. It carries no AI settings: the key, the token and the
// endpoints travel in settings.ai.
struct AiView {
  bool ready = false;
  AiProvider provider = AiProvider::Disabled;
  BehaviorProfile behavior_profile;
  std::vector<UserMemoryItem> memories;
  std::vector<RhythmSuggestion> suggestions;  // neither dismissed nor applied
  std::optional<AmbientCopyCache> ambient_cache;
  std::optional<int64_t> last_memory_refresh_at;
  std::optional<std::string> last_error;
  std::optional<ContextView> context_view;
  bool operator==(const AiView&) const = default;
};

struct Snapshot {
  uint64_t version = 0;
  Settings settings;
  CareView care;
  WaterView water;
  ActivityState activity = ActivityState::Unknown;
  RuntimeState runtime;
  ArrayText<CareEvent> events;
  ArrayText<ActivitySegment> segments;
  TotalsView totals;
  PetState pet;
  std::optional<GuideSession> guide;
  std::optional<AwaySession> away;
  CapabilitiesView capabilities;
  std::optional<ChargeView> charge;
  std::optional<CelebrationView> celebration;
  std::optional<PromptView> prompt;
  CloudView cloud;
  std::optional<UndoEntry> undo;  // written as its view: the prior state stays here
  bool onboarding_done = false;
  std::string app_version{kAppVersion};
  int64_t now = 0;
  std::vector<Goal> goals;
  std::vector<GoalNudge> goal_nudges;
  std::vector<Reflection> reflections;
  GrowthView growth;
  RhythmView rhythm;
  BackupView backup;
  uint32_t schema = 0;
  std::optional<std::string> display_collection_id;
  std::optional<std::string> active_journey_id;
  bool journey_identity_resolved = false;
  TravelView travel;
  ReceiptView receipt;
  AiView ai;
  bool operator==(const Snapshot&) const = default;
};

// Writes the whole snapshot object, every key in its place. Snapshot and
// TravelView hold ArrayText members, which the record writer cannot splice,
// so these two are written member by member rather than declared as records.
// Writing into a string cannot fail.
void write_snapshot_json(json::Writer& w, const Snapshot& snapshot);

// The compact text of the snapshot: the reply of every command that answers
// with it and the payload of every publication.
// The same into `out`, replacing its content. Publication keeps one buffer
// and writes every snapshot into it: a fresh buffer of a few megabytes is
// handed back to the system and faulted in again on every tick, which costs
// more than the whole build.
void snapshot_to_json(const Snapshot& snapshot, std::string& out);
std::string snapshot_to_json(const Snapshot& snapshot);

// List writers shared with the weekly review, so that its lists have the
// element form of the snapshot's: each writes `key` and the array.
void write_care_events(json::Writer& w, std::string_view key, const std::vector<CareEvent>& events);
void write_goals(json::Writer& w, std::string_view key, const std::vector<Goal>& goals);
// Writes the member "reflections".
void write_reflections(json::Writer& w, const std::vector<Reflection>& reflections);


// Writes the member "provider".
void write_ai_provider(json::Writer& w, AiProvider provider);


}  // namespace vemora

// The two run-time records of the host state that the snapshot shows; their
// members sit in another order there than the snapshot writes them.
template <>
struct vemora::json::Record<vemora::CloudPreview> {
  using T = vemora::CloudPreview;
  static constexpr std::string_view name = "CloudPreview";
  static constexpr auto fields = std::tuple{
      field("id", &T::id),
      field("action", &T::action),
      field("position", &T::position),
  };
};

template <>
struct vemora::json::Record<vemora::BackupView> {
  using T = vemora::BackupView;
  static constexpr std::string_view name = "BackupView";
  static constexpr auto fields = std::tuple{
      field("writable", &T::writable),
      field("schema", &T::schema),
      field("lastBackupAt", &T::last_backup_at),
  };
};

template <>
struct vemora::json::Record<vemora::WaterView> {
  using T = vemora::WaterView;
  static constexpr std::string_view name = "WaterView";
  static constexpr auto fields = std::tuple{
      field("todayMl", &T::today_ml),
      field("goalMl", &T::goal_ml),
  };
};

template <>
struct vemora::json::Record<vemora::TotalsView> {
  using T = vemora::TotalsView;
  static constexpr std::string_view name = "TotalsView";
  static constexpr auto fields = std::tuple{
      field("energy", &T::energy),
      field("xp", &T::xp),
      field("bond", &T::bond),
      field("stage", &T::stage),
      field("stageName", &T::stage_name),
      field("nextStageXp", &T::next_stage_xp),
      field("todayVitality", &T::today_vitality),
      field("nextStageVitality", &T::next_stage_vitality),
  };
};

template <>
struct vemora::json::Record<vemora::CapabilitiesView> {
  using T = vemora::CapabilitiesView;
  static constexpr std::string_view name = "CapabilitiesView";
  static constexpr auto fields = std::tuple{
      field("notifications", &T::notifications),
      field("detection", &T::detection),
      field("autostart", &T::autostart),
      field("tray", &T::tray),
  };
};

template <>
struct vemora::json::Record<vemora::CloudView> {
  using T = vemora::CloudView;
  static constexpr std::string_view name = "CloudView";
  static constexpr auto fields = std::tuple{
      field("active", &T::active),
      field("position", &T::position),
      field("preview", &T::preview),
  };
};

template <>
struct vemora::json::Record<vemora::RhythmView> {
  using T = vemora::RhythmView;
  static constexpr std::string_view name = "RhythmView";
  static constexpr auto fields = std::tuple{
      field("days", &T::days),
      field("weekActiveMs", &T::week_active_ms),
      field("currentStreakMs", &T::current_streak_ms),
      field("level", &T::level),
      field("eveningHint", &T::evening_hint),
      field("threeDayHigh", &T::three_day_high),
  };
};




template <>
struct vemora::json::Record<vemora::ReceiptView> {
  using T = vemora::ReceiptView;
  static constexpr std::string_view name = "ReceiptView";
  static constexpr auto fields = std::tuple{
      field("active", &T::active),
      field("queued", &T::queued),
      field("receipt", &T::receipt),
      field("daily", &T::daily),
      field("weekly", &T::weekly),
      field("offworkPrintedToday", &T::offwork_printed_today),
  };
};

template <>
struct vemora::json::Record<vemora::ContextView> {
  using T = vemora::ContextView;
  static constexpr std::string_view name = "ContextView";
  static constexpr auto fields = std::tuple{
      field("enabled", &T::enabled),
      field("vector", &T::vector),
      field("baseline", &T::baseline),
      field("timingCue", &T::timing_cue),
      field("restHint", &T::rest_hint),
      field("mobileMode", &T::mobile_mode),
      field("afterSunset", &T::after_sunset),
      field("policyReason", &T::policy_reason),
      field("feedbackSamples", &T::feedback_samples),
  };
};

template <>
struct vemora::json::Record<vemora::AiView> {
  using T = vemora::AiView;
  static constexpr std::string_view name = "AiView";
  static constexpr auto fields = std::tuple{
      field("ready", &T::ready),
      field("provider", &T::provider),
      field("behaviorProfile", &T::behavior_profile),
      field("memories", &T::memories),
      field("suggestions", &T::suggestions),
      field("ambientCache", &T::ambient_cache),
      field("lastMemoryRefreshAt", &T::last_memory_refresh_at),
      field("lastError", &T::last_error),
      field("contextView", &T::context_view),
  };
};
