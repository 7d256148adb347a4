#pragma once
// The story a trip brings home: the AI's lines when it wrote some for the
// trip, otherwise three lines picked from fixed tables by a hash of the trip,
// the hour of the return, the place's category and the visit number. The
// third line may give way to a note on the return day's activity when the
// user lets the program look at it. The same trip, settings and day counters
// always give the same lines.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/ai_caches.h"
#include "store/context_state.h"
#include "store/settings.h"
#include "store/trip.h"

namespace vemora {

inline constexpr std::string_view kLocalStoryVersion = "travel_v1";
inline constexpr std::string_view kAiStoryVersion = "ai_v1";

struct TripStory {
  std::vector<std::string> lines;
  std::string template_version;
  bool operator==(const TripStory&) const = default;
};

using SlotRefs = std::vector<std::reference_wrapper<const ContextSlotAggregate>>;

// The slots of one day key, in stored order.
SlotRefs slots_of_day(const std::vector<ContextSlotAggregate>& slots, std::string_view day_key);

// The active seconds of the night slots among `slots`; the sum stops at the
// largest 32-bit value.
uint32_t night_total(const SlotRefs& slots);

// The lines of the trip's story. `draft` is the AI story taken out for this
// trip, if any; its lines win when it has some.
TripStory write_trip_story(const Trip& trip, const std::optional<TravelAiDraft>& draft, const Settings& settings,
                           const std::vector<ContextSlotAggregate>& slots);

}  // namespace vemora
