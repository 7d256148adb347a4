#pragma once
// The stored holds, stamps and day marks once the wall clock has been set
// back. While the clock ran ahead the program wrote times that now lie in
// the future: a snooze, a meeting or a mute would last the length of the
// step longer, the spacing after the last prompt would hold every reminder
// until the clock caught up, and a day mark written under a later date would
// keep that later day's receipt or notice from coming.
//
// Records the user confirmed keep their stamps, and time already counted
// into a slot row stays where it was counted: they are the user's history.
// Pure; the caller holds the store lock.

#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "store/store_data.h"

namespace vemora {

// The longest snooze the program offers.
inline constexpr int64_t kLongestSnoozeMs = 3'600'000;
// The longest meeting the program offers ("勿扰 2 小时"); a meeting's own
// length is not stored, so a start caps a timed meeting at this.
inline constexpr int64_t kLongestMeetingMs = 7'200'000;

// A time later than `now` moved back by `step`; other times as they are.
int64_t moved_back(int64_t time, int64_t now, int64_t step);

// moved_back in place, for a time that may be unset. Returns whether it
// moved.
bool move_back(std::optional<int64_t>& time, int64_t now, int64_t step);

// The goals, activity segments and away record ahead of `now`, once the
// clock was set back by `step` ms to `now` by hand: what the table of time
// fields asks of them on a hand-set (host/time_fields.h).
//
// A goal made later than now was made the step earlier (no later than
// now), so it pays half an hour after it was really made. An ended away
// record that ends later than now moves back whole, both its start and its
// end, so it keeps its length: the away card tells the minutes the user
// was gone and the question waits its half hour from the stretch's real
// end (the away event keeps its stamps). An open away record moves back
// whole however long ago it began, and the absence segment opened with it
// starts where it now starts; the segments before that one end there, so
// the card, the event to come and the day's away time tell the same
// minutes.
//
// Activity segments this clock stamped before the step that end later than
// now move back whole, a hold with them; an open segment that began later
// than now moves back, one that began before now goes on. Stamps before now
// stay: nothing says when the clock went wrong. Returns whether anything
// changed.
bool move_records_ahead_back(StoreData& data, int64_t now, int64_t step);

// At start, where a step cannot be seen: a snooze is capped at now plus the
// longest snooze, a timed meeting at now plus the longest meeting, a mute at
// the end a mute started now would have (mute_end), and lastProactiveAt /
// lastNotifyAt at the snooze's end less the prompt spacing (a snooze counts
// the spacing as run when it ends) / its end while a snooze is current, else
// at now, and the last-seen stamp (which the gap handling has read) at now. A
// guide ending later than its own length from now runs that length from
// its start where that start is not later than now, else from now; the
// trip and the goals are capped as at an import, and an away
// record with a time later than now goes, stale (its away event stays).
// Returns whether anything changed.
bool cap_stored_times_at_start(StoreData& data, int64_t now);

// At an import, for a backup taken on a clock ahead: a trip away ending
// later than its band's length from now comes back that length after it
// left, or after now where it left later than now (a band the table does
// not hold is timed as the last), and a goal made later than now counts as
// made now (the backup's
// guide and away record never come in). Returns whether anything changed.
bool cap_imported_times(StoreData& data, int64_t now);

// The trip of cap_imported_times alone. Returns whether it changed.
bool bring_trip_within_its_length(std::optional<Trip>& trip, int64_t now);

// Clears the day and week marks that name a day later than today's (logical
// days, with the settings' cutoff hour): the yesterday, end-of-work and
// weekly receipt marks, the evening mark, the dated notice ids and the
// high-usage days. They are compared for equality with the day they stand
// for, so a mark dated ahead would silence that day when it comes. A mark
// names a day when it is a day key, or a day key after one of the notices'
// prefixes ("evening_2026-03-11"); any other text stays as stored. Returns
// whether anything changed.
bool clear_marks_after_today(StoreData& data, int64_t now, const Clock& clock = SystemClock());

}  // namespace vemora
