#pragma once
// Keeps the finished JSON text of the snapshot's long history lists (care
// events, activity segments, trip receipts) between builds, so that a
// publication where the history did not change costs a comparison instead
// of a copy and a re-serialisation of a year of records.
//
// How change is found: the cache keeps its own copy of the list it last
// serialised and compares the stored list with it, element by element. The
// text is a pure function of the elements, so equal elements mean equal
// text; this holds whoever changed the list and however (a command, the
// monitor, an import, an undo, a data deletion), with nothing for those
// writers to remember. A change counter would be cheaper to test but right
// only as long as every writer of the store bumps it, and one that forgets
// would show stale history without any error. Comparing a year of events
// costs a small fraction of writing them.
//
// The text is kept in chunks of consecutive elements, so that appending an
// event or editing a recent one re-serialises one chunk and joins the rest,
// instead of writing the whole list again.
//
// Not thread-safe: the owner keeps it behind the lock the snapshot is built
// under. The texts it hands out are immutable and may outlive that lock.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/json/array_text.h"
#include "host/snapshot.h"
#include "store/activity.h"
#include "store/care_events.h"
#include "base/json/record.h"
#include "store/trip.h"

namespace vemora {



// One per host, beside the state the snapshot is built under.
struct SnapshotTextCache {
  ListTextCache<CareEvent> events;
  ListTextCache<ActivitySegment> segments;
  ReceiptTextCache receipts;
};

}  // namespace vemora
