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

}  // namespace vemora
