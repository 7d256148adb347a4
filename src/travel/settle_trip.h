#pragma once
// Settling a trip whose return time has come: its story, its keepsake, its
// printed receipt and the figures at the return, then the trip moves from the
// active slot to the end of the trip list. A change of the document in memory
// only; the callers save.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "store/store_data.h"

namespace vemora {

inline constexpr std::string_view kTripNotFoundText = "找不到这趟旅行";
inline constexpr std::string_view kNotBackYetText = "还没到回来的时间";

// Raises maxStage to the growth stage whatever follows. True when it settled
// the active trip `trip_id`; false, changing nothing else, when no trip is
// active. Fails, leaving the trip active, when the active trip has another id
// or `now` is before its return time.
std::expected<bool, std::string> settle_trip(StoreData& data, std::string_view trip_id, int64_t now,
                                             const Clock& clock = SystemClock());

}  // namespace vemora
