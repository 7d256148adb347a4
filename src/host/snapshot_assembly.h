#pragma once
// Building the snapshot: the run-time state and the user's data turned into
// the one view model every window renders.
//
// The build is a projection with three exceptions, which it applies to the
// live document on every call (they reach the file with the next save; none
// marks the store dirty): the journey identity is settled (activeJourneyId
// cleared, journeyIdentityResolved set), the travel record's maxStage is
// raised to the current growth stage so the stage never falls when trips
// spend energy, and experiences whose rule now holds are stamped unlocked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/host_state.h"
#include "host/snapshot.h"
#include "host/snapshot_text_cache.h"
#include "store/store_data.h"

namespace vemora {

// The cloud bubble's away greeting (cloud_section.h) with what the
// features' run-time states in `state` claim of the bubble; none once the
// away question no longer waits (core/away_question.h).
std::optional<std::string> cloud_prompt_key(const HostState& state, const StoreData& data, int64_t now,
                                            bool main_window_visible, const Clock& clock);

// The snapshot at `now`. The caller holds the HostState lock and then the
// store lock for the whole call; `texts` keeps the long history lists' text
// between builds and is guarded by the same locks. The shell is asked about
// launch at login under those locks, so that query must not wait for the
// event-loop thread.
//
// The pages' frames carry the window of the care events, never the whole
// list; with EventsText::WindowOnly `events` is left empty, so a change to
// the history does not write every stored event again for a text no frame
// sends. fill_whole_events adds it where a whole snapshot is answered after
// all.
enum class EventsText : uint8_t { Whole, WindowOnly };
Snapshot compose_snapshot(const Host& host, const HostState& state, StoreData& data, SnapshotTextCache& texts,
                          bool main_window_visible, int64_t now, EventsText events_text = EventsText::Whole);

// Sets the whole list of care events in a snapshot composed with
// EventsText::WindowOnly. Same locks as compose_snapshot.
void fill_whole_events(Snapshot& snapshot, const StoreData& data, SnapshotTextCache& texts);

// The part of a snapshot the tray reads (the care timers, the otter's
// activity, the trip under way, the run-time state, the settings and the
// time), without the history the pages need. Same locks as
// compose_snapshot.
Snapshot tray_part_snapshot(const HostState& state, const StoreData& data, int64_t now, const Clock& clock);

// What a publication that no page will see still needs: the tray's part, the version, the care prompt and the bubble's
// section, at a small fraction of the whole build's cost. Makes the same
// store updates as compose_snapshot, so the file saved meanwhile is the
// same either way. Same locks as compose_snapshot.
Snapshot compose_unseen_snapshot(const Host& host, const HostState& state, StoreData& data, bool main_window_visible,
                                 int64_t now);

// The same with the host's own text cache, which the HostState lock in
// `locks` guards.
Snapshot compose_snapshot(const Host& host, HostLocks& locks, bool main_window_visible, int64_t now);

// Asks whether the main window shows (before any lock), then takes the
// HostState lock and the store lock and builds the snapshot at the host's
// current time. Publishes nothing and leaves the publication counter alone.
Snapshot build_snapshot(Host& host);

}  // namespace vemora
