#pragma once
// The travel section of the snapshot: the stored travel records as the web
// interface shows them, and today's vitality, which trips are paid from.
//
// Everything here reads only. The growth stage the section shows is the one
// the snapshot build has already raised the stored maxStage to, so it never
// falls behind the stage the rest of the snapshot shows.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/calendar/logical_day.h"
#include "base/json/array_text.h"
#include "base/json/record.h"
#include "core/growth.h"
#include "core/printed_trip_receipt.h"
#include "core/travel_stages.h"
#include "store/trip_receipt.h"
#include "base/clock.h"
#include "store/places.h"
#include "store/reward_ledger.h"
#include "store/store_data.h"
#include "store/travel_state.h"
#include "store/trip.h"

namespace vemora {

// The home location as the web interface sees it: the stored fix without
// the time it was taken.
struct HomeView {
  std::string label;
  std::string city;
  std::optional<std::string> region;
  std::optional<std::string> country;
  double lat = 0.0;
  double lon = 0.0;
  std::string source;
  bool operator==(const HomeView&) const = default;
};

// One candidate place: the stored place followed by its price and reach.
using CandidatePlace = CandidateView;

// The trip under way.
struct TripView {
  std::string id;
  PlaceSnapshot place;
  uint8_t band = 0;
  uint32_t distance_m = 0;
  uint16_t bearing_deg = 0;
  int64_t cost = 0;
  int64_t started_at = 0;
  int64_t ends_at = 0;
  int64_t duration_ms = 0;
  std::string status;  // the stored word, or "due" once an away trip's time is up
  std::optional<Experience> experience;
  std::optional<CollectibleView> collectible;
  std::optional<TripReceiptView> receipt;
  uint32_t visit_no = 0;
  std::optional<int64_t> today_left_at_return;
  std::optional<int64_t> growth_at_return;
  std::string origin_label;
  std::optional<RouteInfo> route;
  bool operator==(const TripView&) const = default;
};

// The travel section.
struct TravelView {
  bool enabled = false;
  bool desktop_receipt = false;
  bool intro_seen = false;
  std::optional<HomeView> home;
  int64_t today_vitality = 0;
  int64_t cumulative_vitality = 0;
  uint64_t stage = 0;
  std::string stage_name;
  std::optional<int64_t> next_stage_vitality;  // none at the last stage
  uint32_t max_distance_m = 0;
  std::string scope;
  std::vector<CandidatePlace> candidates;
  std::optional<TripView> active;
  ArrayText<TripReceiptView> receipts;  // latest first
  std::vector<CollectibleView> collectibles;
  bool operator==(const TravelView&) const = default;
};

// The receipts list is derived from the trips (filtered, sorted, flattened),
// so the trips are what identify its text.
class ReceiptTextCache {
 public:
  // `build` turns the trips into the receipt views. Trips that carry the
  // stamp of the previous call are not looked at. When the stamp moved, the
  // views are built again and their text compared with the one kept, which
  // is handed out again when equal: no copy of tracked trips is kept (at
  // five years it held every trip a second time).
  template <class Build>
  ArrayText<TripReceiptView> text_of(const TrackedList<Trip>& trips, Build&& build) {
    if (text_.shared() && stamp_ == trips.stamp()) return text_;
    trips_ = {};
    trips_kept_ = false;
    // Equal to the kept text, `of` answers the kept one itself.
    text_ = ArrayText<TripReceiptView>::of(std::forward<Build>(build)(trips.items()), text_);
    stamp_ = trips.stamp();
    return text_;
  }

  // `build` runs only when the trips differ from those of the previous call.
  template <class Build>
  ArrayText<TripReceiptView> text_of(const std::vector<Trip>& trips, Build&& build) {
    stamp_ = 0;
    if (!text_.shared() || !trips_kept_ || !(trips == trips_)) {
      const std::vector<TripReceiptView> views = std::forward<Build>(build)(trips);
      text_ = ArrayText<TripReceiptView>::of(views);
      trips_ = trips;
      trips_kept_ = true;
    }
    return text_;
  }

 private:
  std::vector<Trip> trips_;  // the trips of the text, when they came as a vector
  bool trips_kept_ = false;
  uint64_t stamp_ = 0;  // the stamp of the trips, when they came as a tracked list
  ArrayText<TripReceiptView> text_;
};

// Writes a whole array of candidate places (travel.candidates and the answer
// of the place search).
void write_candidate_place(json::Writer& w, const std::vector<CandidatePlace>& candidates);

void write_travel_view(json::Writer& w, const TravelView& travel);

// The ledger summed by kind, with the energy earned on today's logical day,
// in one pass: the ledger grows with every confirmation, and the snapshot
// needs all of these.
struct LedgerSums {
  int64_t energy = 0;  // lifetime energy, which trips never reduce
  int64_t xp = 0;
  int64_t bond = 0;
  int64_t energy_today = 0;
  bool operator==(const LedgerSums&) const = default;
};

LedgerSums ledger_sums(const std::vector<RewardEntry>& ledger, const LogicalDay& today);
// The same, kept per thread while the ledger's stamp and the day stay.
LedgerSums ledger_sums(const TrackedList<RewardEntry>& ledger, const LogicalDay& today);

// The growth stage those sums and the stored travel record give: the highest
// of the energy stage, the experience stage and the recorded maxStage, the
// rule of current_stage without walking the ledger again.
uint64_t stage_of(const LedgerSums& sums, const TravelState& travel);

// The energy earned on today's logical day less the spends of today that were
// not refunded; never below 0. `clock` only places a moment the calendar
// cannot.
int64_t today_vitality(const StoreData& data, int64_t now, const Clock& clock = SystemClock());

// Whether no trip has been settled yet, which makes the next nearby trip the
// cheap first one.
bool no_settled_trip(const std::vector<Trip>& trips);

// The stored candidates that lie in some distance band, those the pet may not
// go to yet first, each group nearest first.
std::vector<CandidatePlace> candidate_places(const HomeFix& home, uint64_t stage, bool first_trip,
                                             const std::vector<PlaceSnapshot>& candidates);

// The receipt of every trip that has one, latest return first; trips that
// returned at the same moment keep their stored order.
std::vector<TripReceiptView> trip_receipt_views(const std::vector<Trip>& trips);

// The trip under way; an away trip whose time is up shows as "due".
TripView trip_view(const Trip& trip, int64_t now);

// The whole section from the ledger sums of the same document. The stored
// maxStage must already be raised to the growth stage (the snapshot build
// does that first); the section's stage is then the growth stage, which also
// decides which candidates the pet may go to. `receipts` keeps the receipts'
// text between builds.
TravelView travel_view(const StoreData& data, const LedgerSums& sums, const LogicalDay& today, int64_t now,
                       ReceiptTextCache& receipts);

}  // namespace vemora

template <>
struct vemora::json::Record<vemora::HomeView> {
  using T = vemora::HomeView;
  static constexpr std::string_view name = "HomeView";
  static constexpr auto fields = field_list(
      field("label", &T::label),
      field("city", &T::city),
      field("region", &T::region),
      field("country", &T::country),
      field("lat", &T::lat),
      field("lon", &T::lon),
      field("source", &T::source)
  );
};




template <>
struct vemora::json::Record<vemora::TripView> {
  using T = vemora::TripView;
  static constexpr std::string_view name = "TripView";
  static constexpr auto fields = field_list(
      field("id", &T::id),
      field("place", &T::place),
      field("band", &T::band),
      field("distanceM", &T::distance_m),
      field("bearingDeg", &T::bearing_deg),
      field("cost", &T::cost),
      field("startedAt", &T::started_at),
      field("endsAt", &T::ends_at),
      field("durationMs", &T::duration_ms),
      field("status", &T::status),
      field("experience", &T::experience),
      field("collectible", &T::collectible),
      field("receipt", &T::receipt),
      field("visitNo", &T::visit_no),
      field("todayLeftAtReturn", &T::today_left_at_return),
      field("growthAtReturn", &T::growth_at_return),
      field("originLabel", &T::origin_label),
      field("route", &T::route)
  );
};

