/*
 * Decides whether a trip may start and, when it may, writes it into the travel state as a spend
 * and an active trip. The start runs its checks in a fixed order and changes nothing but the
 * stored max stage until the last one has passed, so a refusal leaves nothing to undo. The
 * remaining functions derive values from a trip or a moment, such as visit counts, season words
 * and the story job, and keep no state between calls.
 */
#include "travel/trip_start.h"

#include <algorithm>
#include <limits>

#include "base/calendar/local_time.h"
#include "base/white_space.h"
#include "core/growth.h"
#include "core/travel_stages.h"
#include "store/ai_settings.h"
#include "travel/candidates.h"
#include "travel/travel_section.h"

namespace vemora {
namespace {

// Trips under this many metres count as short in the usage statistics, and
// under the second as middling.
constexpr uint32_t kShortTripM = 5'000;
constexpr uint32_t kMidTripM = 100'000;
// A place nearer to home than this is refused; exactly 100 m is accepted.
constexpr uint32_t kMinTripM = 100;

// The result points into `candidates`, so it holds only while that vector is left unchanged.
const PlaceSnapshot* find_candidate(const std::vector<PlaceSnapshot>& candidates, std::string_view place_id) {
  for (const PlaceSnapshot& place : candidates) {
    if (place.provider_id == place_id || place_key(place) == place_id) return &place;
  }
  return nullptr;
}

}  // namespace

// Visits are matched by place key, not by provider id, and a trip with a status other than
// "settled" does not count.
uint32_t count_place_visits(const std::vector<Trip>& trips, const PlaceSnapshot& place) {
  const std::string key = place_key(place);
  uint32_t visits = 0;
  for (const Trip& trip : trips) {
    if (trip.status == "settled" && place_key(trip.place) == key && visits < std::numeric_limits<uint32_t>::max()) {
      ++visits;
    }
  }
  return visits;
}

void push_vitality_spend(TravelState& travel, VitalitySpend spend) { travel.spends.push_back(std::move(spend)); }

void raise_max_stage(StoreData& data) { data.travel.max_stage = std::max(data.travel.max_stage, current_stage(data)); }

std::expected<void, std::string> begin_trip(StoreData& data, std::string_view place_id, int64_t now,
                                            const Clock& clock) {
  raise_max_stage(data);
  // The stage indexes the distance table, so a stage past its end is held at the last entry. The
  // range follows the current stage, not the stored maximum.
  const uint64_t stage = std::min<uint64_t>(current_stage(data), STAGE_MAX_DISTANCE_M.size() - 1);
  TravelState& travel = data.travel;
  if (!travel.home) return std::unexpected(std::string(kNoHomeText));
  if (travel.active) return std::unexpected(std::string(kTripUnderWayText));
  const PlaceSnapshot* found = find_candidate(travel.candidates, place_id);
  if (found == nullptr) return std::unexpected(std::string(kNoSuchPlaceText));
  const PlaceSnapshot& place = *found;
  if (stage < 4 && place.provider == "world") return std::unexpected(std::string(kLandmarkLockedText));
  const HomeFix& home = *travel.home;
  const uint32_t distance = distance_m(home.lat, home.lon, place.lat, place.lon);
  if (distance > STAGE_MAX_DISTANCE_M[stage]) return std::unexpected(std::string(kBeyondRangeText));
  if (distance < kMinTripM) return std::unexpected(std::string(kTooNearText));
  // Beyond the last band (reachable from stage 3 on) a trip is priced and
  // timed as the last band.
  const TripBand band = trip_band_for_distance(distance).value_or(TRIP_BANDS.back());
  // The price also depends on whether any trip has settled yet; the band's own cost steps in when
  // no price comes back for the distance.
  const int64_t cost = trip_cost_for_distance(distance, no_settled_trip(travel.trips)).value_or(band.cost);
  const int64_t today = today_vitality(data, now, clock);
  if (cost > today) return std::unexpected("今天还差 " + std::to_string(cost - today) + " 点活力；先记一次关怀");

  // The suffix tells apart ids made in the same millisecond: with 3 trips and 4 spends it is 8,
  // and the spend added below makes the next one 9.
  const std::string id =
      "trip_" + std::to_string(now) + "_" + std::to_string(travel.trips.size() + travel.spends.size() + 1);
  Trip trip{
      .id = id,
      .place = place,
      .origin = home,
      .distance_m = distance,
      .bearing_deg = bearing_deg(home.lat, home.lon, place.lat, place.lon),
      .band = band.band,
      .started_at = now,
      .ends_at = now + static_cast<int64_t>(band.duration_ms),
      .cost = cost,
      .status = "away",
      .visit_no = count_place_visits(travel.trips, place) + 1,
  };
  // No check follows from here on, so the spend and the active trip appear together, tied by the
  // same id.
  push_vitality_spend(travel, VitalitySpend{.id = "spend_" + id, .trip_id = id, .amount = cost, .at = now});
  travel.active = std::move(trip);
  return {};
}

// December to February match none of the ranges and fall through to the last word, which also
// serves an unplaceable moment.
std::string_view season_word(int64_t ms) {
  const std::optional<LocalDateTime> local = local_datetime(ms);
  if (!local) return "冬";
  if (local->month >= 3 && local->month <= 5) return "春";
  if (local->month >= 6 && local->month <= 8) return "夏";
  if (local->month >= 9 && local->month <= 11) return "秋";
  return "冬";
}

// Hours 22 to 4 match no range and fall through to the night word.
std::string_view time_of_day_word(int64_t ms) {
  const std::optional<LocalDateTime> local = local_datetime(ms);
  if (!local) return "上午";
  const uint32_t hour = local->hour();
  if (hour >= 5 && hour <= 8) return "清晨";
  if (hour >= 9 && hour <= 11) return "上午";
  if (hour >= 12 && hour <= 13) return "午间";
  if (hour >= 14 && hour <= 17) return "下午";
  if (hour >= 18 && hour <= 21) return "傍晚";
  return "夜里";
}

// Each limit belongs to the class above it: 4999 m is short, 5000 m is mid and 100000 m is far.
std::string_view distance_bucket(const std::optional<Trip>& active) {
  if (!active) return "unknown";
  if (active->distance_m < kShortTripM) return "short";
  if (active->distance_m < kMidTripM) return "mid";
  return "far";
}

bool ai_may_write_story(const AiSettings& ai) {
  return ai.enabled && ai_settings_ready(ai) && ai.features.travel_stories;
}

// The label prefers the admin area and takes the place name when that is absent or blank. Season
// and time words come from `now`, not from the trip, so the caller must pass the moment of the
// start.
TravelStoryJob travel_story_job(const Trip& trip, const AiSettings& ai, bool ai_story, int64_t now) {
  const PlaceSnapshot& place = trip.place;
  const bool has_admin = place.admin && !is_blank(*place.admin);
  TravelStoryJob job{
      .trip_id = trip.id,
      .label = has_admin ? *place.admin : place.name,
      .lat = place.lat,
      .lon = place.lon,
      .started_at = now,
      .ai_settings = ai,
  };
  if (ai_story) {
    job.context = TravelStoryContext{
        .name = place.name,
        .category = place.category,
        .area = place.admin.value_or(""),
        .season = std::string(season_word(now)),
        .time_of_day = std::string(time_of_day_word(now)),
        .distance_text = format_distance_text(trip.distance_m),
        .visit_no = trip.visit_no,
    };
  }
  return job;
}

}  // namespace vemora
