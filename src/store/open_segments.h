#pragma once
// The one open activity segment. The monitor keeps the segment of the
// presence in force open (no end) as the last of the list: the segment step,
// the gap handling and a clock set back look at the last segment only, and
// the day figures, the weekly receipt and the review count an open segment
// up to now. So no other segment is ever open: whoever puts segments of its
// own into the list (an import, a completed rest) first closes what was
// open, and the next tick opens a fresh one for the presence it finds.

#include <cstddef>
#include <cstdint>

#include "base/tracked_list.h"
#include "store/activity.h"

namespace vemora {

// Ends `segment` at `at`, or at its start when `at` comes before it: no
// segment ends before it starts.
void close_segment(ActivitySegment& segment, int64_t at);

// Closes every open segment from index `from` on at `at`, as close_segment
// does; only the segments it closes are written. Returns whether it closed
// any.
bool close_open_segments(TrackedList<ActivitySegment>& segments, size_t from, int64_t at);

// A store read at start may hold open segments before the last one, left by
// the imports and rests of an earlier version, which did not close them.
// Their end is unknown, so each is closed at its own start and counts no
// time; the last is the gap handling's. Returns whether it closed any.
bool close_open_segments_before_last(TrackedList<ActivitySegment>& segments);

// A segment stored with its end before its start (in a backup, or in a
// store written before close_segment's rule) would count time backwards, and
// as the last one it would make the start's gap handling take its end for
// the end of use: each such end becomes its start. Only the segments it
// mends are written. Returns whether it mended any.
bool mend_ends_before_start(TrackedList<ActivitySegment>& segments);

// Held time: a stored segment stamped later than now where the step is not
// known (at start, or a backup's segment at an import) counts nothing from
// `now` on, and goes on counting nothing once this clock reaches its stamps,
// since they may come from a clock that ran ahead. Nothing is cut or
// deleted: the clock at start may be the wrong one (a dead clock battery, a
// dual boot whose clock runs hours behind until the time service steps it
// forward), and a forward step seen while running releases what it carries
// the clock past.

// Holds, from index `from` on, every closed segment ending later than `now`
// from max(its start, now) on; a hold it already has is kept and only ever
// widened. Open segments are left alone. Returns whether it held any.
bool hold_segments_ahead(TrackedList<ActivitySegment>& segments, size_t from, int64_t now);

// A forward step of the wall clock seen while running, from `step_from` (the
// last tick before it) to `step_to`, or the time a start finds the clock
// passed while the program was off, from where the last run left off to
// now: a hold that begins inside that span,
// at its first instant included, lets go of what the step carried the clock
// past, the whole segment when it ends by `step_to`. A hold the running
// clock already went into before the step stays as it is. Returns whether
// it released any.
bool release_held_by_step(TrackedList<ActivitySegment>& segments, int64_t step_from, int64_t step_to);

// A start on a clock the time service's step later showed wrong, started
// in truth at `corrected_start`: a hold on stamps that lie wholly before it
// goes, since they were written before the program started, on the clock
// the step shows was right. One reaching later than it stays held. Returns
// whether it released any.
bool release_holds_before(TrackedList<ActivitySegment>& segments, int64_t corrected_start);

}  // namespace vemora
