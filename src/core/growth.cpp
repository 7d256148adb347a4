#include "core/growth.h"

#include <algorithm>
#include <limits>

#include "store/pet_life.h"
#include "base/list_blocks.h"
#include "base/saturating.h"
#include "core/travel_stages.h"

namespace vemora {
namespace {

struct LedgerTotals {
  int64_t energy = 0;
  int64_t xp = 0;
};

// Sums saturate, since an imported ledger with absurd amounts must not
// overflow. Bond entries count for neither.
void add_totals(LedgerTotals& totals, const LedgerTotals& part) {
  totals.energy = saturating_add(totals.energy, part.energy);
  totals.xp = saturating_add(totals.xp, part.xp);
}

LedgerTotals ledger_totals(const std::vector<RewardEntry>& ledger, size_t begin, size_t end) {
  LedgerTotals totals;
  for (size_t i = begin; i < end; ++i) {
    const RewardEntry& entry = ledger[i];
    if (entry.kind == RewardKind::Energy) totals.energy = saturating_add(totals.energy, entry.amount);
    if (entry.kind == RewardKind::Xp) totals.xp = saturating_add(totals.xp, entry.amount);
  }
  return totals;
}

// What every row's rule and view look at; worked out once per call because
// the events and the ledger grow without bound.
struct Progress {
  uint64_t stage = 0;
  uint64_t confirmed = 0;
};

Progress progress_of(const StoreData& data) { return {current_stage(data), confirmed_care_count(data)}; }

bool rule_holds(const ExperienceTemplate& row, const Progress& progress) {
  return progress.stage >= row.min_stage && progress.confirmed >= row.min_confirmed;
}

ExperienceView view_of(const ExperienceTemplate& row, const JourneyState* journey, const Progress& progress) {
  ExperienceView view{
      .id = row.id,
      .kind = row.kind,
      .title = row.title,
      .place = row.place,
      .summary = row.summary,
      .next_preview = row.next_preview,
  };
  const uint64_t step_count = row.steps.size();
  view.completed = journey != nullptr && journey->completed_at.has_value();
  // An unlock once stamped holds even after the stage or the count drops.
  view.unlocked =
      (journey != nullptr && journey->unlocked_at.has_value()) || view.completed || rule_holds(row, progress);
  view.step = view.completed ? step_count : journey != nullptr ? journey->step : 0;
  view.step_count = step_count;
  view.started = journey != nullptr && journey->started_at.has_value();
  view.started_at = journey != nullptr ? journey->started_at : std::nullopt;

  if (view.started && !view.completed && view.step < step_count) {
    const ExperienceStep& current = row.steps[view.step];
    view.prompt = current.text;
    view.choices = current.choices;
  }

  if (view.unlocked) {
    view.entry_hint = "已解锁";
  } else if (progress.stage < row.min_stage) {
    view.entry_hint = row.entry_hint + "（现在 " + std::string(kStageNames[progress.stage]) + "）";
  } else {
    // Not unlocked at the row's stage means the count falls short.
    view.entry_hint =
        row.entry_hint + "（还差 " + std::to_string(row.min_confirmed - progress.confirmed) + " 次确认关怀）";
  }

  view.available = view.unlocked && !view.completed;
  if (view.completed) {
    view.result = row.result;
    view.souvenir = row.souvenir_title;
  }

  if (journey != nullptr) {
    // The stored choices hold one entry per choice step passed; an index out
    // of range shows no text but still uses up its entry, so later steps
    // keep reading their own.
    size_t k = 0;
    for (uint64_t i = 0; i < view.step && i < step_count; ++i) {
      const std::vector<std::string>& options = row.steps[i].choices;
      if (options.empty()) continue;
      if (k < journey->choices.size() && journey->choices[k] < options.size()) {
        view.trail.push_back(options[journey->choices[k]]);
      }
      ++k;
    }
  }
  return view;
}

bool unlock_rows(StoreData& data, int64_t now, const Progress& progress) {
  bool unlocked = false;
  for (const ExperienceTemplate& row : experience_catalogue()) {
    if (!rule_holds(row, progress)) continue;
    JourneyState& journey = journey_entry(data, row);
    if (journey.unlocked_at) continue;
    journey.unlocked_at = now;
    unlocked = true;
  }
  return unlocked;
}

bool is_souvenir_id(std::string_view id) { return id.size() >= 5 && id.starts_with("souv_"); }

}  // namespace

StageInfo stage_for_xp(int64_t xp) { return stage_in_table(kXpStages, xp); }

uint64_t stage_from_totals(int64_t energy_total, int64_t xp_total, uint64_t max_stage) {
  const uint64_t by_energy = travel_stage_for_vitality(energy_total).stage;
  const uint64_t by_xp = stage_for_xp(xp_total).stage;
  return std::min(std::max({by_energy, max_stage, by_xp}), kLastStage);
}

uint64_t current_stage(const StoreData& data) {
  // Kept per block of the ledger: the snapshot asks every
  // second, the ledger grows without bound and a confirmation adds to its
  // end.
  static ListSummary<RewardEntry, LedgerTotals> kept;
  const LedgerTotals& totals = kept.get(data.ledger, ledger_totals, add_totals);
  return stage_from_totals(totals.energy, totals.xp, data.travel.max_stage);
}

uint64_t confirmed_care_count(const StoreData& data) {
  static ListSummary<CareEvent, uint64_t> kept;
  return kept.get(
      data.events,
      [](const std::vector<CareEvent>& events, size_t begin, size_t end) {
        return static_cast<uint64_t>(std::count_if(
            events.begin() + static_cast<std::ptrdiff_t>(begin), events.begin() + static_cast<std::ptrdiff_t>(end),
            [](const CareEvent& event) { return event.confirmed_by_user && !event.types.empty(); }));
      },
      [](uint64_t& whole, uint64_t part) { whole += part; });
}

bool experience_unlocked(uint64_t min_stage, uint64_t min_confirmed, const StoreData& data) {
  if (current_stage(data) < min_stage) return false;
  return confirmed_care_count(data) >= min_confirmed;
}

const JourneyState* find_journey(const std::vector<JourneyState>& journeys, std::string_view id) {
  const auto it = std::ranges::find_if(journeys, [&](const JourneyState& j) { return j.id == id; });
  return it == journeys.end() ? nullptr : &*it;
}

JourneyState& journey_entry(StoreData& data, const ExperienceTemplate& row) {
  for (JourneyState& journey : data.journeys) {
    if (journey.id == row.id) return journey;
  }
  return data.journeys.emplace_back(JourneyState{.id = row.id, .kind = row.kind});
}

bool unlock_experiences(StoreData& data, int64_t now) { return unlock_rows(data, now, progress_of(data)); }

ExperienceView experience_view(const ExperienceTemplate& row, const JourneyState* journey,
                               const StoreData& data) {
  return view_of(row, journey, progress_of(data));
}

GrowthView growth_view(StoreData& data, int64_t now) {
  // Unlocking touches only the journeys, so one reading serves both steps.
  const Progress progress = progress_of(data);
  unlock_rows(data, now, progress);
  const auto& catalogue = experience_catalogue();

  GrowthView view;
  for (size_t i = 0; i < catalogue.size(); ++i) {
    const ExperienceTemplate& row = catalogue[i];
    std::vector<ExperienceView>& list = i < kStageExperienceCount ? view.stage_experiences : view.journeys;
    list.push_back(view_of(row, find_journey(data.journeys, row.id), progress));
  }

  view.collection.reserve(data.discoveries.size());
  for (const Discovery& d : data.discoveries) {
    view.collection.push_back(CollectionItem{
        .id = d.id,
        .kind = d.kind,
        .title = d.title,
        .text = d.text,
        .at = d.at,
        .source_id = d.source_id,
        .souvenir = is_souvenir_id(d.id),
    });
  }
  std::ranges::stable_sort(view.collection, std::ranges::greater{}, &CollectionItem::at);

  // The teaser carried by the next stage's experience; at the last stage
  // there is nothing higher, which the last row's own teaser also says.
  const uint64_t stage = progress.stage;
  view.next_preview = stage < kLastStage ? catalogue[stage + 1].next_preview
                                         : "下一段：没有更高的阶段了，接下来是把这些照顾放进更长的日常。";
  return view;
}

}  // namespace vemora
