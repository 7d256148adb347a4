/*
 * Turns the stored travel records and the reward ledger into the travel section and writes that
 * section as JSON. The ledger is summed first; travel_view then takes those sums together with a
 * logical day, and both must be for the same day, since today's spends are set against the sums'
 * energy_today. From the stage it works out follow the reach, the scope and the candidates' state.
 * Two results outlive a call: the ledger sums kept in a static, and the receipts' text in the
 * cache the caller passes in.
 */
#include "travel/travel_section.h"

#include <tuple>

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>

#include "base/calendar/logical_day.h"
#include "base/list_blocks.h"
#include "core/growth.h"
#include "core/stage_info.h"
#include "base/saturating.h"
#include "core/travel_stages.h"

namespace vemora {
namespace {

// Sums saturate: an imported ledger with absurd amounts must not overflow.
uint8_t rollover_hour(const StoreData& data) { return day_cutoff(data.settings.work); }

// Standing spends of today's logical day.
int64_t spent_today(const std::vector<VitalitySpend>& spends, const LogicalDay& today) {
  // The day is judged by when the spend was made. A refunded spend drops out whatever day the
  // refund came, so its amount counts as available again.
  int64_t spent = 0;
  for (const VitalitySpend& spend : spends) {
    if (!spend.refunded_at && today.contains(spend.at)) spent = saturating_add(spent, spend.amount);
  }
  return spent;
}

// Earning 30 and spending 50 leaves 0, not -20. The subtraction saturates before the floor is
// applied, so extreme amounts cannot wrap round to a large positive balance.
int64_t vitality_left(int64_t earned, int64_t spent) { return std::max<int64_t>(saturating_sub(earned, spent), 0); }

HomeView home_view(const HomeFix& home) {
  return HomeView{
      .label = home.label,
      .city = home.city,
      .region = home.region,
      .country = home.country,
      .lat = home.lat,
      .lon = home.lon,
      .source = home.source,
  };
}

// The souvenirs, latest first, each named after the place of the first trip
// (stored order) that brought it.
std::vector<CollectibleView> collectible_views(const TravelState& travel) {
  // Keys and names are views into `travel`, which is not changed while the map lives. try_emplace
  // keeps the first entry for an id, so later trips that brought the same souvenir do not rename
  // it.
  std::unordered_map<std::string_view, std::string_view> place_of;
  place_of.reserve(travel.collectibles.size());
  for (const Trip& trip : travel.trips) {
    if (trip.collectible) place_of.try_emplace(trip.collectible->id, trip.place.name);
  }
  std::vector<CollectibleView> views;
  views.reserve(travel.collectibles.size());
  for (const Collectible& collectible : travel.collectibles) {
    const auto found = place_of.find(collectible.id);
    // A souvenir no stored trip carries is still listed, with an empty place name.
    views.push_back(collectible_view(collectible, found != place_of.end() ? found->second : std::string_view()));
  }
  std::ranges::stable_sort(views,
                           [](const CollectibleView& a, const CollectibleView& b) { return a.first_at > b.first_at; });
  return views;
}

}  // namespace

namespace {

// The one walk over entries that the two public overloads share. It takes a span so that it can
// sum a whole ledger or a single block. Energy counts towards the lifetime sum and, when created
// today, towards energy_today as well: entries of 5 yesterday and 3 today give energy 8 and
// energy_today 3.
LedgerSums ledger_sums(std::span<const RewardEntry> ledger, const LogicalDay& today) {
  LedgerSums sums;
  for (const RewardEntry& entry : ledger) {
    switch (entry.kind) {
      case RewardKind::Energy:
        sums.energy = saturating_add(sums.energy, entry.amount);
        if (today.contains(entry.created_at)) sums.energy_today = saturating_add(sums.energy_today, entry.amount);
        break;
      case RewardKind::Xp:
        sums.xp = saturating_add(sums.xp, entry.amount);
        break;
      case RewardKind::Bond:
        sums.bond = saturating_add(sums.bond, entry.amount);
        break;
    }
  }
  return sums;
}

// Joins the sums of one ledger block into a running total. A field added to LedgerSums must be
// added here too, or the block-wise sums would lose it while the plain walk keeps it.
void add_sums(LedgerSums& sums, const LedgerSums& part) {
  sums.energy = saturating_add(sums.energy, part.energy);
  sums.energy_today = saturating_add(sums.energy_today, part.energy_today);
  sums.xp = saturating_add(sums.xp, part.xp);
  sums.bond = saturating_add(sums.bond, part.bond);
}

}  // namespace

LedgerSums ledger_sums(const std::vector<RewardEntry>& ledger, const LogicalDay& today) {
  // The explicit span picks the overload above; passing the vector itself would call this function
  // again without end.
  return ledger_sums(std::span<const RewardEntry>(ledger), today);
}

LedgerSums ledger_sums(const TrackedList<RewardEntry>& ledger, const LogicalDay& today) {
  // Kept per block of the ledger while the day stays the same: asked every
  // second, and a confirmation adds to the ledger's end.
  using Key = std::tuple<std::string, uint8_t>;
  // The cutoff is part of the key because the same date with another rollover hour covers
  // different moments, which changes energy_today.
  static KeyedListSummary<Key, RewardEntry, LedgerSums> kept;
  return kept.get(
      Key(today.key(), today.cutoff()), ledger,
      [&](const std::vector<RewardEntry>& entries, size_t begin, size_t end) {
        // `begin` and `end` bound one block, end excluded, so the block's length is their
        // difference.
        return ledger_sums(std::span<const RewardEntry>(entries).subspan(begin, end - begin), today);
      },
      add_sums);
}

uint64_t stage_of(const LedgerSums& sums, const TravelState& travel) {
  return stage_from_totals(sums.energy, sums.xp, travel.max_stage);
}

int64_t today_vitality(const StoreData& data, int64_t now, const Clock& clock) {
  // One LogicalDay serves both the earnings and the spends, so a change of the rollover hour moves
  // the two together.
  const LogicalDay today(now, rollover_hour(data), clock);
  return vitality_left(ledger_sums(data.ledger, today).energy_today, spent_today(data.travel.spends, today));
}

bool no_settled_trip(const std::vector<Trip>& trips) {
  return std::ranges::none_of(trips, [](const Trip& trip) { return trip.status == "settled"; });
}

std::vector<CandidatePlace> candidate_places(const HomeFix& home, uint64_t stage, bool first_trip,
                                             const std::vector<PlaceSnapshot>& candidates) {
  std::vector<CandidatePlace> places;
  places.reserve(candidates.size());
  for (const PlaceSnapshot& place : candidates) {
    // A place for which describe_candidate gives nothing is left out, so the result can be shorter
    // than the stored list.
    if (auto described = describe_candidate(home, stage, first_trip, place)) places.push_back(std::move(*described));
  }
  // Locked places sort first whatever their distance: a locked one at 9000 m comes before unlocked
  // ones at 300 m and 1200 m. Ties keep their stored order.
  std::ranges::stable_sort(places, [](const CandidatePlace& a, const CandidatePlace& b) {
    if (a.unlocked != b.unlocked) return !a.unlocked;
    return a.distance_m < b.distance_m;
  });
  return places;
}

std::vector<TripReceiptView> trip_receipt_views(const std::vector<Trip>& trips) {
  std::vector<TripReceiptView> views;
  for (const Trip& trip : trips) {
    if (trip.receipt) views.push_back(trip_receipt_view(*trip.receipt, trip.id));
  }
  std::ranges::stable_sort(views,
                           [](const TripReceiptView& a, const TripReceiptView& b) { return a.ends_at > b.ends_at; });
  return views;
}

// Flattens a stored trip for display. "due" exists only in the view: with ends_at 1000 an away
// trip reads "away" at 999 and "due" at 1000, the moment from which settle_due_trip tries to
// settle it. Any other stored status passes through unchanged, however late it is.
TripView trip_view(const Trip& trip, int64_t now) {
  TripView view{
      .id = trip.id,
      .place = trip.place,
      .band = trip.band,
      .distance_m = trip.distance_m,
      .bearing_deg = trip.bearing_deg,
      .cost = trip.cost,
      .started_at = trip.started_at,
      .ends_at = trip.ends_at,
      .duration_ms = saturating_sub(trip.ends_at, trip.started_at),
      .status = trip.status == "away" && now >= trip.ends_at ? std::string("due") : trip.status,
      .experience = trip.experience,
      .visit_no = trip.visit_no,
      .today_left_at_return = trip.today_left_at_return,
      .growth_at_return = trip.growth_at_return,
      .origin_label = trip.origin ? trip.origin->label : std::string(),
      .route = trip.route,
  };
  if (trip.collectible) view.collectible = collectible_view(*trip.collectible, trip.place.name);
  if (trip.receipt) view.receipt = trip_receipt_view(*trip.receipt, trip.id);
  return view;
}

TravelView travel_view(const StoreData& data, const LedgerSums& sums, const LogicalDay& today, int64_t now,
                       ReceiptTextCache& receipts) {
  const TravelState& travel = data.travel;
  const StageInfo by_energy = travel_stage_for_vitality(sums.energy);
  // The recorded maxStage can hold the stage above what energy alone gives. The cap at kLastStage
  // matters because `stage` indexes the name, distance and scope tables below, and a stored value
  // past the end would read outside them.
  const uint64_t stage = std::min(std::max(by_energy.stage, travel.max_stage), kLastStage);

  TravelView view{
      .enabled = travel.settings.enabled,
      .desktop_receipt = travel.settings.desktop_receipt,
      .intro_seen = travel.settings.intro_seen,
      .today_vitality = vitality_left(sums.energy_today, spent_today(travel.spends, today)),
      .cumulative_vitality = sums.energy,
      .stage = stage,
      .stage_name = std::string(kStageNames[stage]),
      .next_stage_vitality = by_energy.next_threshold,
      .max_distance_m = STAGE_MAX_DISTANCE_M[stage],
      .scope = std::string(STAGE_SCOPES[stage]),
  };
  // Distances need a home, so without one the candidates stay empty even when some are stored.
  if (travel.home) {
    view.home = home_view(*travel.home);
    view.candidates = candidate_places(*travel.home, stage, no_settled_trip(travel.trips), travel.candidates);
  }
  if (travel.active) view.active = trip_view(*travel.active, now);
  // trip_receipt_views is handed over rather than called, so the cache can skip building the views
  // when it still holds the text for these trips.
  view.receipts = receipts.text_of(travel.trips, trip_receipt_views);
  view.collectibles = collectible_views(travel);
  return view;
}

void write_travel_view(json::Writer& w, const TravelView& t) {
  w.begin_object();
  json::write_entry(w, "enabled", t.enabled);
  json::write_entry(w, "desktopReceipt", t.desktop_receipt);
  json::write_entry(w, "introSeen", t.intro_seen);
  json::write_entry(w, "home", t.home);
  json::write_entry(w, "todayVitality", t.today_vitality);
  json::write_entry(w, "cumulativeVitality", t.cumulative_vitality);
  json::write_entry(w, "stage", t.stage);
  json::write_entry(w, "stageName", t.stage_name);
  json::write_entry(w, "nextStageVitality", t.next_stage_vitality);
  json::write_entry(w, "maxDistanceM", t.max_distance_m);
  json::write_entry(w, "scope", t.scope);
  w.key("candidates");
  write_candidate_place(w, t.candidates);
  json::write_entry(w, "active", t.active);
  w.key("receipts");
  // The receipts are already JSON text, so they go in raw; writing them as a string value would
  // quote and escape them.
  w.raw(t.receipts.json());
  json::write_entry(w, "collectibles", t.collectibles);
  w.end_object();
}

void write_candidate_place(json::Writer& w, const std::vector<CandidatePlace>& candidates) {
  json::write_value(w, candidates);
}

}  // namespace vemora
