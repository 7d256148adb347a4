#pragma once
// Keeps the finished JSON text of the snapshot's long history lists (care
// events, activity segments, trip receipts, goals, reflections) between
// builds, so that a publication where the history did not change costs a
// look at a stamp instead of a copy and a re-serialisation of a year of
// records.
//
// How change is found: the store's long lists are tracked lists
// (base/tracked_list.h), which take a new stamp with every write whoever
// makes it (a command, the monitor, an import, an undo, a data deletion), so
// a list that still carries the stamp of the last build is unchanged and
// costs nothing to check. A list with a new stamp is written again and its
// text compared with the one kept, which is handed out again when equal; no
// copy of the elements is kept (see base/json/array_text.h).
//
// A list given as a plain vector is still kept in chunks of consecutive
// elements, so that appending or editing one re-serialises one chunk and
// joins the rest.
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
#include "host/snapshot_event_window.h"
#include "store/activity.h"
#include "store/care_events.h"
#include "store/goals.h"
#include "store/reflections.h"
#include "base/json/record.h"
#include "store/trip.h"

namespace vemora {



// One per host, beside the state the snapshot is built under.
struct SnapshotTextCache {
  ListTextCache<CareEvent> events;
  ListTextCache<ActivitySegment> segments;
  ReceiptTextCache receipts;
  ListTextCache<Goal> goals;
  ListTextCache<Reflection> reflections;
  // The care events the frames carry, and the revision of the stored ones.
  EventWindowCache event_window;
  HistoryRevision history;
  // How many whole snapshots were built with these texts (tests see that a
  // publication nobody reads, with no page on screen, builds none).
  size_t whole_builds = 0;
};

}  // namespace vemora
