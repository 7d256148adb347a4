#pragma once
// The fixed rules all travel code applies: how far the pet may go
// at each growth stage, the nine distance bands that price a trip in vitality
// and set its length, the price of the very first trip, distance and bearing
// between two points, and the view of one candidate place. Constant tables and
// pure functions only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/stage_info.h"
#include "base/json/record.h"
#include "store/places.h"

namespace vemora {

// Stage by lifetime energy: the sum of every "energy" ledger entry, never
// reduced by what trips spend.
inline constexpr StageTable VITALITY_STAGES{{
    {kStageNames[0], 0},
    {kStageNames[1], 240},
    {kStageNames[2], 720},
    {kStageNames[3], 1600},
    {kStageNames[4], 3000},
}};

inline constexpr std::array<std::string_view, kStageCount> STAGE_SCOPES{"local", "city", "province", "nation",
                                                                        "global"};

// Stage 4 opens the world landmarks, not a longer reach: 20,000 km already
// covers any point on the globe.
inline constexpr std::array<uint32_t, kStageCount> STAGE_MAX_DISTANCE_M{25'000, 100'000, 600'000, 20'000'000,
                                                                        20'000'000};

struct TripBand {
  uint8_t band = 0;
  uint32_t min_m = 0;  // inclusive
  uint32_t max_m = 0;  // inclusive
  int64_t cost = 0;    // vitality
  uint64_t duration_ms = 0;
};

// Bands are not gated by stage; only STAGE_MAX_DISTANCE_M limits distance.
inline constexpr std::array<TripBand, 9> TRIP_BANDS{{
    {1, 100, 3'000, 12, 1'500'000},
    {2, 3'001, 10'000, 16, 2'100'000},
    {3, 10'001, 30'000, 20, 2'700'000},
    {4, 30'001, 80'000, 24, 3'600'000},
    {5, 80'001, 200'000, 28, 4'500'000},
    {6, 200'001, 500'000, 34, 5'400'000},
    {7, 500'001, 800'000, 40, 6'600'000},
    {8, 800'001, 1'500'000, 48, 7'800'000},
    {9, 1'500'001, 2'000'000, 56, 9'000'000},
}};

// What a nearby trip costs while no trip has been settled yet, so that a new
// user can send the pet out on the energy of the first confirmed care.
inline constexpr int64_t FIRST_TRIP_COST = 4;
inline constexpr uint32_t kFirstTripMaxM = 25'000;

// Great-circle distance in whole metres (haversine, sphere of 6,371 km).
uint32_t distance_m(double lat1, double lon1, double lat2, double lon2);

// Initial compass bearing from the first point to the second, 0..359 whole
// degrees; 0 is north, 90 east.
uint16_t bearing_deg(double lat1, double lon1, double lat2, double lon2);

StageInfo travel_stage_for_vitality(int64_t v);

// The band that holds the distance, or none below 100 m and beyond
// 2,000,000 m. Callers that must still price a trip beyond the last band use
// TRIP_BANDS.back().
std::optional<TripBand> trip_band_for_distance(uint32_t distance_m);

// None only under 100 m: too close for a trip.
std::optional<int64_t> trip_cost_for_distance(uint32_t distance_m, bool first_trip);

// One candidate place as the web interface lists it.
struct CandidateView {
  std::string provider;
  std::string provider_id;
  std::string name;
  std::string category;
  double lat = 0.0;
  double lon = 0.0;
  std::optional<std::string> admin;
  std::optional<std::string> country;
  uint32_t distance_m = 0;
  uint16_t bearing_deg = 0;
  uint8_t band = 0;
  int64_t cost = 0;
  uint64_t duration_ms = 0;
  bool unlocked = false;
  bool operator==(const CandidateView&) const = default;
};

// None when the place lies in no band; `stage` is the current growth stage.
std::optional<CandidateView> describe_candidate(const HomeFix& home, uint64_t stage, bool first_trip,
                                                const PlaceSnapshot& place);

// "约 12.3 公里" from 1,000 m on, "约 999 米" below.
std::string format_distance_text(uint32_t distance_m);

}  // namespace vemora

// Written only (the snapshot's candidates and the answer of place search).
template <>
struct vemora::json::Record<vemora::CandidateView> {
  using T = vemora::CandidateView;
  static constexpr std::string_view name = "CandidateView";
  static constexpr auto fields = field_list(
      field("provider", &T::provider),
      field("providerId", &T::provider_id),
      field("name", &T::name),
      field("category", &T::category),
      field("lat", &T::lat),
      field("lon", &T::lon),
      field("admin", &T::admin),
      field("country", &T::country),
      field("distanceM", &T::distance_m),
      field("bearingDeg", &T::bearing_deg),
      field("band", &T::band),
      field("cost", &T::cost),
      field("durationMs", &T::duration_ms),
      field("unlocked", &T::unlocked)
  );
};
