#pragma once
// The monitor's trip step: a trip whose return time has come is settled on
// the tick, whether or not the user opens the travel page.

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "store/store_data.h"

namespace vemora {

// Settles the active trip when `now` is at or past its return time, on the
// document the tick holds locked. The settled trip's id, or none; a trip that
// cannot be settled stays active and is tried again next tick.
std::optional<std::string> settle_due_trip(StoreData& data, int64_t now, const Clock& clock);

}  // namespace vemora
