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

#include "app/logical_day.h"
#include "app/snapshot.h"
#include "app/snapshot_text_cache.h"
#include "platform/clock.h"
#include "store/places.h"
#include "store/reward_ledger.h"
#include "store/store_data.h"
#include "store/travel_state.h"
#include "store/trip.h"

namespace vemora {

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

TripReceiptView trip_receipt_view(const Receipt& receipt, std::string_view trip_id);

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
