#pragma once
// The restart-gap join of the activity union (core/activity_union.h): the
// unrecorded time a restart leaves between two segments of one computer's
// use, shorter than a sleep's gap, is that computer's use.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/activity.h"

namespace vemora {

// For each of `segments` the time its use runs on to over a restart's gap,
// or empty where no gap is filled, as the join over the whole list gives it
// for the segments from `from` on, read at `now`. Only the segments `ending`
// are asked after (each paired with its maker's next segment, found by
// walking on from it): the caller names every segment of use that ends
// less than a sleep's gap before a later one of use starts, and may name
// more. Where many are named or the walks grow long (many computers
// interleaved), the join is made in one pass that keeps each maker's last
// segment by its tag, so a hundred thousand computers cost it about what
// one computer's hundred thousand segments do.
std::vector<int64_t> restart_gaps_after(const std::vector<ActivitySegment>& segments,
                                        const std::vector<size_t>& ending, int64_t from, int64_t now);

}  // namespace vemora
