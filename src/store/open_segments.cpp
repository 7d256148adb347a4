/*
 * Repairs the ends and holds of a segment list when a segment was left open or the clock moved.
 * Ends are written through one helper that keeps them from falling before the start. Holds are set
 * on segments ending later than now, then moved or cleared once the clock is stepped or corrected.
 * The list functions return whether they changed anything.
 */
#include "store/open_segments.h"

#include <algorithm>
#include <utility>

namespace vemora {

void close_segment(ActivitySegment& segment, int64_t at) { segment.end = std::max(segment.start, at); }

bool close_open_segments(TrackedList<ActivitySegment>& segments, size_t from, int64_t at) {
  // Looked at through a const view and written one element at a time: the
  // list is long and mostly closed.
  const TrackedList<ActivitySegment>& view = segments;
  bool closed = false;
  for (size_t i = from; i < view.size(); ++i) {
    if (view[i].end) continue;
    close_segment(segments[i], at);
    closed = true;
  }
  return closed;
}

bool close_open_segments_before_last(TrackedList<ActivitySegment>& segments) {
  const TrackedList<ActivitySegment>& view = segments;
  bool closed = false;
  // Writing i + 1 keeps an empty list from wrapping below zero. The last segment may stay open;
  // earlier open ones close at their own start, with zero length.
  for (size_t i = 0; i + 1 < view.size(); ++i) {
    if (view[i].end) continue;
    close_segment(segments[i], view[i].start);
    closed = true;
  }
  return closed;
}

bool mend_ends_before_start(TrackedList<ActivitySegment>& segments) {
  const TrackedList<ActivitySegment>& view = segments;
  bool mended = false;
  for (size_t i = 0; i < view.size(); ++i) {
    if (!view[i].end || *view[i].end >= view[i].start) continue;
    close_segment(segments[i], view[i].start);
    mended = true;
  }
  return mended;
}

bool hold_segments_ahead(TrackedList<ActivitySegment>& segments, size_t from, int64_t now) {
  const TrackedList<ActivitySegment>& view = segments;
  bool held = false;
  for (size_t i = from; i < view.size(); ++i) {
    const ActivitySegment& segment = view[i];
    if (!segment.end || *segment.end <= now) continue;
    // With now at 100, a segment from 80 to 130 is held from 100, and one from 120 to 130 from
    // 120.
    const int64_t hold = std::max(segment.start, now);
    // An earlier hold stands, so a repeated call with a later now does not move it forward.
    if (segment.held_from && *segment.held_from <= hold) continue;
    segments[i].held_from = hold;
    held = true;
  }
  return held;
}

bool release_held_by_step(TrackedList<ActivitySegment>& segments, int64_t step_from, int64_t step_to) {
  const TrackedList<ActivitySegment>& view = segments;
  bool released = false;
  for (size_t i = 0; i < view.size(); ++i) {
    const ActivitySegment& segment = view[i];
    // The running clock's time ends where it stood when the step came: a
    // hold from that very moment was reached by none of it.
    if (!segment.held_from || *segment.held_from < step_from || *segment.held_from >= step_to) continue;
    ActivitySegment& written = segments[i];
    // For a step from 100 to 200, a hold at 150 is cleared if the segment ends by 200; one ending
    // at 250, or still open, is held from 200 instead.
    if (written.end && *written.end <= step_to) {
      written.held_from.reset();
    } else {
      written.held_from = step_to;
    }
    released = true;
  }
  return released;
}

bool release_holds_before(TrackedList<ActivitySegment>& segments, int64_t corrected_start) {
  bool released = false;
  const TrackedList<ActivitySegment>& view = segments;
  for (size_t i = 0; i < view.size(); ++i) {
    const ActivitySegment& segment = view[i];
    // An open segment keeps its hold, since no end shows that it lies wholly before the corrected
    // start.
    if (!segment.held_from || !segment.end || *segment.end > corrected_start) continue;
    segments[i].held_from.reset();
    released = true;
  }
  return released;
}

}  // namespace vemora
