#pragma once
// The rules of sending the pet out: which candidate a start names, what stops
// it, the trip and the spend it writes, and what the trip's background story
// job is given. Pure steps on the document; the command that saves and
// publishes is in travel_commands.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "core/travel_story_job.h"
#include "store/places.h"
#include "store/settings.h"
#include "store/store_data.h"
#include "store/travel_state.h"
#include "store/trip.h"

namespace vemora {

inline constexpr std::string_view kNoHomeText = "先告诉它从哪儿出发";
inline constexpr std::string_view kTripUnderWayText = "它还在外面，等它回来再出发";
inline constexpr std::string_view kNoSuchPlaceText = "这处地方没有可用的坐标，换一处";
inline constexpr std::string_view kLandmarkLockedText = "世界地标会在成熟期解锁，等它再长大一点吧";
inline constexpr std::string_view kBeyondRangeText = "这处地方还在更远的范围里，等它再长大一点再去吧";
inline constexpr std::string_view kTooNearText = "这处太近了，换一个稍远的地方";

// How many settled trips went to the place's key.
uint32_t count_place_visits(const std::vector<Trip>& trips, const PlaceSnapshot& place);

void push_vitality_spend(TravelState& travel, VitalitySpend spend);

// Raises the stored maxStage to the current growth stage when it is lower.
void raise_max_stage(StoreData& data);

// Starts a trip to the candidate `place_id` names (its providerId or its
// place key, the first in stored order) on the locked document: raises
// maxStage first, then checks, then appends the spend and fills the active
// slot. A refusal leaves everything but the raised maxStage as it was.
std::expected<void, std::string> begin_trip(StoreData& data, std::string_view place_id, int64_t now,
                                            const Clock& clock = SystemClock());

// The words of the season and the time of day at `ms`, local time; "冬" and
// "上午" when the moment cannot be placed.
std::string_view season_word(int64_t ms);
std::string_view time_of_day_word(int64_t ms);

// "short", "mid" or "far" for the active trip's distance, "unknown" without one.
std::string_view distance_bucket(const std::optional<Trip>& active);

// The background job of the trip started at `now`, without the store handle,
// which the caller adds. `ai_story` decides whether it carries the story
// context.
TravelStoryJob travel_story_job(const Trip& trip, const AiSettings& ai, bool ai_story, int64_t now);

// Whether the AI may write the story of a trip started now.
bool ai_may_write_story(const AiSettings& ai);

}  // namespace vemora
