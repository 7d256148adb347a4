#pragma once
// How the pet grows: its stage, which experiences it has unlocked, and the
// growth section of the snapshot.
//
// The stage is never stored. It is the highest of the stage by lifetime
// energy, the stage by lifetime experience points and the highest stage
// travel has recorded, so it never falls when trips spend energy or a
// corrected record takes points back. What is stored is the moment each
// experience unlocked (in its `JourneyState`), and that mark stays once set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/pet_life.h"  // refresh_pet_life
#include "core/stage_info.h"
#include "core/experience_catalogue.h"
#include "store/journeys.h"
#include "base/json/record.h"
#include "store/pet_state.h"
#include "store/store_data.h"

namespace vemora {

// Stage by lifetime experience points.
inline constexpr StageTable kXpStages{{
    {kStageNames[0], 0},
    {kStageNames[1], 120},
    {kStageNames[2], 360},
    {kStageNames[3], 800},
    {kStageNames[4], 1500},
}};

StageInfo stage_for_xp(int64_t xp);

// 0..4: the highest of the energy stage, the stage travel has reached and the
// xp stage, for ledger totals already summed.
uint64_t stage_from_totals(int64_t energy_total, int64_t xp_total, uint64_t max_stage);

// 0..4.
uint64_t current_stage(const StoreData& data);

// Care events the user confirmed as care: an away period confirmed as away
// only (no care types) does not count.
uint64_t confirmed_care_count(const StoreData& data);

bool experience_unlocked(uint64_t min_stage, uint64_t min_confirmed, const StoreData& data);

// The first entry with exactly this id, or null.
const JourneyState* find_journey(const std::vector<JourneyState>& journeys, std::string_view id);

// The row's entry, appended fresh (never unlocked, never started) when there
// is none. The reference lives until the journeys list next grows.
JourneyState& journey_entry(StoreData& data, const ExperienceTemplate& row);

// Stamps `now` as the unlock moment of every row whose rule holds and that has
// none yet. Rows that stay locked get no entry. True when a row was newly
// unlocked, the only change worth saving.
bool unlock_experiences(StoreData& data, int64_t now);

// One experience as the web interface shows it.
struct ExperienceView {
  std::string id;
  std::string kind;
  std::string title;
  std::string place;
  std::string summary;
  std::string entry_hint;
  bool unlocked = false;
  bool available = false;
  bool completed = false;
  uint64_t step = 0;
  uint64_t step_count = 0;
  std::optional<std::string> prompt;
  std::vector<std::string> choices;
  std::optional<std::string> result;
  std::optional<std::string> souvenir;
  std::string next_preview;
  bool started = false;
  std::optional<int64_t> started_at;
  std::vector<std::string> trail;  // the option taken at each choice step passed
  bool operator==(const ExperienceView&) const = default;
};

// A discovery or souvenir in the collection.
struct CollectionItem {
  std::string id;
  std::string kind;
  std::string title;
  std::string text;
  int64_t at = 0;
  std::optional<std::string> source_id;
  bool souvenir = false;
  bool operator==(const CollectionItem&) const = default;
};

struct GrowthView {
  std::vector<ExperienceView> stage_experiences;  // the five stage rows
  std::vector<ExperienceView> journeys;           // the other three rows
  std::vector<CollectionItem> collection;         // newest first
  std::string next_preview;
  bool operator==(const GrowthView&) const = default;
};

// `journey` is the row's state, or null when it has none.
ExperienceView experience_view(const ExperienceTemplate& row, const JourneyState* journey,
                               const StoreData& data);

// Brings the unlock marks up to date in `data` first, so the view and the
// document agree; the marks reach the file with the next save.
GrowthView growth_view(StoreData& data, int64_t now);

}  // namespace vemora

// The growth section is written only (inside the snapshot).
template <>
struct vemora::json::Record<vemora::ExperienceView> {
  using T = vemora::ExperienceView;
  static constexpr std::string_view name = "ExperienceView";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("kind", &T::kind),
      field("title", &T::title),
      field("place", &T::place),
      field("summary", &T::summary),
      field("entryHint", &T::entry_hint),
      field("unlocked", &T::unlocked),
      field("available", &T::available),
      field("completed", &T::completed),
      field("step", &T::step),
      field("stepCount", &T::step_count),
      field("prompt", &T::prompt),
      field("choices", &T::choices),
      field("result", &T::result),
      field("souvenir", &T::souvenir),
      field("nextPreview", &T::next_preview),
      field("started", &T::started),
      field("startedAt", &T::started_at),
      field("trail", &T::trail)
  );
};

template <>
struct vemora::json::Record<vemora::CollectionItem> {
  using T = vemora::CollectionItem;
  static constexpr std::string_view name = "CollectionItem";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("kind", &T::kind),
      field("title", &T::title),
      field("text", &T::text),
      field("at", &T::at),
      field("sourceId", &T::source_id),
      field("souvenir", &T::souvenir)
  );
};

template <>
struct vemora::json::Record<vemora::GrowthView> {
  using T = vemora::GrowthView;
  static constexpr std::string_view name = "GrowthView";
  static constexpr auto fields = field_list(
      field("stageExperiences", &T::stage_experiences),
      field("journeys", &T::journeys),
      field("collection", &T::collection),
      field("nextPreview", &T::next_preview)
  );
};
