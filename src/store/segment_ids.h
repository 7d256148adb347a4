#pragma once
// Ids of activity segments made free of those the list holds.
//
// A segment's id is made from a time ("seg_{ms}_{n}", "seg_gap_{ms}",
// "seg_rest_{ms}") with this installation's tag after it, and the time is
// not this computer's alone: a clock set back reaches the same reading
// again, a run's counter starts over, and a backup may bring a copy of the
// id the next start's gap would take. Two segments under one id would have
// a merge or a correction take one for the other, so every maker takes the
// id's first form no segment holds, as the records' ids do
// (unused_record_id).

#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "base/tracked_list.h"
#include "store/activity.h"

namespace vemora {

// `plain` when no segment of `lists` holds it; otherwise the first of
// `plain` followed by "_2", "_3"... that none holds (after the tag, as
// store/maker_tag.h spells the free forms). One walk over the lists, which
// the tick keeps to a few hundred segments.
std::string unused_segment_id_among(std::initializer_list<std::span<const ActivitySegment>> lists,
                                    std::string plain);

inline std::string unused_segment_id(const TrackedList<ActivitySegment>& segments, std::string plain) {
  return unused_segment_id_among({segments.items()}, std::move(plain));
}

}  // namespace vemora
