/*
 * Measures the way from home to a place on a sphere and turns it into a trip's terms. The distance
 * in whole metres picks a band, the band gives length and usual price, and the growth stage
 * decides whether the place is unlocked. describe_candidate runs that whole path for one place;
 * the other functions are its steps or stand alone. All of them work on their arguments and
 * constant tables, so they share no changing state and need no order of calls.
 */
#include "core/travel_stages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

namespace vemora {
namespace {

constexpr double kEarthRadiusM = 6'371'000.0;
constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kRadToDeg = 57.29577951308232;

}  // namespace

uint32_t distance_m(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = lat1 * kDegToRad;
  const double phi2 = lat2 * kDegToRad;
  const double half_dlat = std::sin((lat2 - lat1) * kDegToRad / 2);
  // Squaring the sine makes the date line harmless: from 179 to -179 degrees the half difference
  // is -179, whose squared sine equals that of 1 degree.
  const double half_dlon = std::sin((lon2 - lon1) * kDegToRad / 2);
  const double a = half_dlat * half_dlat + std::cos(phi1) * std::cos(phi2) * half_dlon * half_dlon;
  const double d = std::round(2 * kEarthRadiusM * std::asin(std::sqrt(a)));
  // A coordinate that is not a number measures nothing: 0, which no band
  // holds, so such a place is never offered.
  if (std::isnan(d) || d <= 0) return 0;
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  if (d >= static_cast<double>(kMax)) return kMax;
  return static_cast<uint32_t>(d);
}

uint16_t bearing_deg(double lat1, double lon1, double lat2, double lon2) {
  const double phi1 = lat1 * kDegToRad;
  const double phi2 = lat2 * kDegToRad;
  const double dlon = (lon2 - lon1) * kDegToRad;
  const double y = std::sin(dlon) * std::cos(phi2);
  const double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dlon);
  // atan2 gives -180 to 180, so 360 is added before the remainder: due west, -90, becomes 270.
  const double r = std::round(std::fmod(std::atan2(y, x) * kRadToDeg + 360, 360));
  if (std::isnan(r)) return 0;
  // 359.6 rounds up to a full turn, which is north again.
  const int64_t whole = static_cast<int64_t>(r);
  return static_cast<uint16_t>(((whole % 360) + 360) % 360);
}

StageInfo travel_stage_for_vitality(int64_t v) { return stage_in_table(VITALITY_STAGES, v); }

std::optional<TripBand> trip_band_for_distance(uint32_t distance_m) {
  for (const TripBand& band : TRIP_BANDS) {
    // Both ends are inclusive and whole metres leave no gap between bands: 3,000 falls in band 1,
    // 3,001 in band 2.
    if (band.min_m <= distance_m && distance_m <= band.max_m) return band;
  }
  return std::nullopt;
}

std::optional<int64_t> trip_cost_for_distance(uint32_t distance_m, bool first_trip) {
  // A first trip of 25,000 m costs 4; at 25,001 m it pays band 3's 20 like any other.
  if (first_trip && TRIP_BANDS.front().min_m <= distance_m && distance_m <= kFirstTripMaxM) {
    return FIRST_TRIP_COST;
  }
  if (distance_m < TRIP_BANDS.front().min_m) return std::nullopt;
  if (auto band = trip_band_for_distance(distance_m)) return band->cost;
  // Only distances past the last band get here, priced at its 56.
  return TRIP_BANDS.back().cost;
}

std::optional<CandidateView> describe_candidate(const HomeFix& home, uint64_t stage, bool first_trip,
                                                const PlaceSnapshot& place) {
  const uint32_t d = distance_m(home.lat, home.lon, place.lat, place.lon);
  const std::optional<TripBand> band = trip_band_for_distance(d);
  // Past this check d is at least 100 m, so the cost dereferenced below is present.
  if (!band) return std::nullopt;
  // Keeps the index inside the reach table for a stage above the last.
  const uint64_t shown_stage = std::min(stage, kLastStage);
  // World landmarks wait for the last stage however near they are.
  const bool world_locked = stage < kLastStage && place.provider == "world";
  return CandidateView{
      .provider = place.provider,
      .provider_id = place.provider_id,
      .name = place.name,
      .category = place.category,
      .lat = place.lat,
      .lon = place.lon,
      .admin = place.admin,
      .country = place.country,
      .distance_m = d,
      .bearing_deg = bearing_deg(home.lat, home.lon, place.lat, place.lon),
      .band = band->band,
      .cost = *trip_cost_for_distance(d, first_trip),
      .duration_ms = band->duration_ms,
      .unlocked = d <= STAGE_MAX_DISTANCE_M[shown_stage] && !world_locked,
  };
}

std::string format_distance_text(uint32_t distance_m) {
  if (distance_m < 1'000) return "约 " + std::to_string(distance_m) + " 米";
  char digits[32];
  // to_chars writes no terminator, so the string is built up to the returned end; 12,345 m gives
  // 12.3.
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<double>(distance_m) / 1000.0,
                                 std::chars_format::fixed, 1)
                       .ptr;
  return "约 " + std::string(digits, end) + " 公里";
}

}  // namespace vemora
