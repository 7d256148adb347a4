#pragma once
// The corrections of the care history the records view makes: a back-filled
// moment, a revised record, the quick taking back of the newest confirmation
// and the deletion of a record. Each changes the store under the store lock
// alone (copy, change, save, the copy put back when the save fails), then
// adjusts the run-time marks under the HostState lock alone, then publishes
// and answers with the snapshot. None records a usage event.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "care/care_corrections.h"
#include "host/dispatcher.h"
#include "host/host.h"
#include "host/snapshot.h"

namespace vemora {

// A record's start may lie at most this far ahead of now: the page's clock
// and a time picked to the minute may run a little ahead of the program's.
inline constexpr int64_t kStartLeadMs = 60'000;
// The refusal of a start further ahead; the page's forms say the same.
inline constexpr std::string_view kStartAheadText = "补记时间请选在现在之前";

// The times a back-fill or a revision is recorded with. A start later than
// now plus kStartLeadMs is refused with kStartAheadText: a moment ahead
// would answer no prompt and restart no timer until the clock reached it. A
// start within that lead is recorded at now, its end moved back alike, so
// the record keeps its length; an end later than now is kept, since a
// record counts from its start.
std::optional<std::string> bring_start_to_now(int64_t& start_time, int64_t& end_time, int64_t now);

// The same for a revision of a record stored with `stored_start`: a start
// the revision leaves where it is is kept as it is, ahead of now or not
// (after the clock was corrected, a record the clock stamped ahead lies
// ahead, and its amount or note can still be put right); only a start it
// moves is judged and brought to now.
std::optional<std::string> bring_revised_start_to_now(int64_t stored_start, int64_t& start_time, int64_t& end_time,
                                                      int64_t now);

// Records a care moment that was not confirmed when it happened. A repeated
// operation id changes nothing; a stored event id adds nothing but still
// clears the marks. Its start is judged and brought to now as
// bring_start_to_now says. The operation id is checked and kept in the same
// hold of the store lock as the change, and kept only when the save
// succeeds.
std::expected<Snapshot, std::string> create_backfill(Host& host, const BackfillRequest& request,
                                                     const std::optional<std::string>& event_id,
                                                     const std::optional<std::string>& operation_id);

// Changes a record's types, times, note and amount; the marks naming it go.
// A start it moves is judged and brought to now as bring_start_to_now says;
// one it leaves is kept. A record whose start it moves answers the prompt
// up since before the revision as care added for it would
// (note_user_revision): the prompt goes down at the next tick when the new
// start lies in its window. A prompt made while the revision was on its way
// set the record aside with the rest and stays.
std::expected<Snapshot, std::string> revise_event(Host& host, const RevisionRequest& request);

// Takes back the newest confirmation within two minutes of making it. When
// the save fails the undo entry is put back (unless a newer confirmation
// replaced it meanwhile), so the user can try again.
std::expected<Snapshot, std::string> undo_last(Host& host, const std::optional<std::string>& event_id);

// Removes a record with everything derived from it; the marks naming it go.
std::expected<Snapshot, std::string> delete_event(Host& host, const std::string& id);

// Rows get create_backfill, revise_event, undo_last and delete_event.
void add_record_commands(CommandTable& table, Host& host);

}  // namespace vemora
