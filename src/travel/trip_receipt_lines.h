#pragma once
// The trip receipt as printed text: the lines of a till slip, built once when
// the trip is settled and kept with the trip, so the stored trip (and every
// backup of it) carries its receipt as it was printed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/trip.h"

namespace vemora {

// Where a trip without a remembered start set out from.
inline constexpr std::string_view kUnknownOrigin = "上次的出发地";

// "%H:%M" of the moment in local time; empty when the moment cannot be
// placed on the calendar.
std::string format_hhmm(int64_t ms);

// The printed lines of a settled trip. `trip` already carries its story and
// its keepsake; `today_left` and `growth` are its figures at the return.
std::vector<std::string> trip_receipt_lines(const Trip& trip, uint32_t receipt_no, int64_t today_left,
                                            int64_t growth);

}  // namespace vemora
