#include "core/clock_set_back.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/calendar/civil_date.h"
#include "base/calendar/local_time.h"
#include "base/saturating.h"
#include "core/prompt_decision.h"
#include "core/travel_stages.h"
#include "core/work_schedule.h"
#include "store/open_segments.h"
#include "store/origin_mark.h"

namespace vemora {
namespace {

bool cap(int64_t& time, int64_t bound) {
  if (time <= bound) return false;
  time = bound;
  return true;
}

bool cap(std::optional<int64_t>& time, int64_t bound) { return time && cap(*time, bound); }

// Notice ids that name the day they were given for.
constexpr std::array<std::string_view, 3> kDatedNoticePrefixes{"three_day_", "day_high_", "evening_"};

// The day a mark names: the whole text as a day key, or the day key after
// one of the notices' prefixes. Any other text names no day and is left as
// it was stored.
std::optional<int64_t> day_named_by(std::string_view mark) {
  if (std::optional<int64_t> day = day_number_of_key(mark)) return day;
  for (std::string_view prefix : kDatedNoticePrefixes) {
    if (mark.starts_with(prefix)) return day_number_of_key(mark.substr(prefix.size()));
  }
  return std::nullopt;
}

bool names_day_after(std::string_view mark, int64_t day) {
  const std::optional<int64_t> named = day_named_by(mark);
  return named && *named > day;
}

bool clear_if_after(std::optional<std::string>& mark, int64_t day) {
  if (!mark || !names_day_after(*mark, day)) return false;
  mark.reset();
  return true;
}

// An away record stamped while the clock ran ahead tells of an absence whose
// real times are not known, and kept, it would hold its question and the
// prompts and receipts behind it. Where the step is not known it is stale:
// it goes as a stale record does, asking nothing and holding nothing. The
// away event it inferred stays as it was.
bool drop_away_from_ahead(StoreData& data, int64_t now) {
  if (!data.away) return false;
  const AwaySession& away = *data.away;
  if (away.start <= now && (!away.end || *away.end <= now)) return false;
  data.away.reset();
  return true;
}

// The segment the tick opened with the open away record: the absence
// segment starting where the record starts. Looked for from the end, where
// it lies.
std::optional<size_t> absence_segment_of(const StoreData& data) {
  if (!data.away || data.away->end || data.away->manual) return std::nullopt;
  const TrackedList<ActivitySegment>& segments = data.segments;
  for (size_t i = segments.size(); i-- > 0;) {
    const ActivitySegment& segment = segments[i];
    if (segment.start < data.away->start) return std::nullopt;
    if (segment.start == data.away->start && is_absent(segment.state)) return i;
  }
  return std::nullopt;
}

// The segments this clock wrote before the step that end later than now
// move back whole, both ends and a hold with them: moving an end alone
// would shorten a segment or turn it inside out, and left where they are
// they would cover hours of the day to come once the clock reached them.
// An open segment that began later than now moves back too; one that began
// before now goes on (a hardware clock losing a few seconds now and then
// would otherwise close and open one every time). A segment ending later
// than the clock read before the step is none of this clock's stamps (a
// hold from a start or an import): it stays as it is.
bool move_segments_back(TrackedList<ActivitySegment>& segments, int64_t now, int64_t step,
                        const std::optional<std::string>& own_tag) {
  const TrackedList<ActivitySegment>& view = segments;
  const int64_t before_step = saturating_add(now, step);
  bool moved = false;
  for (size_t i = 0; i < view.size(); ++i) {
    const ActivitySegment& segment = view[i];
    const bool closed_ahead = segment.end && *segment.end > now && *segment.end <= before_step;
    const bool open_ahead = !segment.end && segment.start > now;
    if (!closed_ahead && !open_ahead) continue;
    ActivitySegment& written = segments[i];
    written.start = saturating_sub(written.start, step);
    if (written.end) written.end = saturating_sub(*written.end, step);
    if (written.held_from) written.held_from = saturating_sub(*written.held_from, step);
    count_own_change(written, own_tag);
    moved = true;
  }
  return moved;
}

// Where the step is known the record moves back whole, as a guide does: the
// card then tells the minutes the user was really gone, and the question
// waits its half hour from when the stretch really ended. An open record
// always does, however long ago it began; an ended one when its end lies
// later than now.
bool move_away_back(StoreData& data, int64_t now, int64_t step) {
  if (!data.away) return false;
  AwaySession& away = *data.away;
  if (away.end && *away.end <= now) return false;
  away.start = saturating_sub(away.start, step);
  if (away.end) away.end = saturating_sub(*away.end, step);
  return true;
}

// The absence segment of an open record starts where the record now starts,
// so the day's away time tells the minutes the card does; the segments
// before it that end after that (and no later than it began) end there,
// and the use before the absence loses what the absence gains. Nothing else
// before now moves: nothing says when the clock went wrong.
bool align_absence_with_away(TrackedList<ActivitySegment>& segments, size_t absence, int64_t away_start,
                             const std::optional<std::string>& own_tag) {
  const TrackedList<ActivitySegment>& view = segments;
  const int64_t began = view[absence].start;
  if (began <= away_start) return false;
  segments[absence].start = away_start;
  count_own_change(segments[absence], own_tag);
  for (size_t i = absence; i-- > 0;) {
    const ActivitySegment& before = view[i];
    if (!before.end || *before.end <= away_start) break;
    if (*before.end > began) continue;
    close_segment(segments[i], away_start);
    count_own_change(segments[i], own_tag);
  }
  return true;
}

// Where the step is not known: a span ending later than `length` from now
// runs that length from its start where that start is not later than now
// (its end alone was the wrong stamp: a trip left twenty minutes ago comes
// back when it would have), and from now where it is.
bool bring_span_within(int64_t& start, int64_t& end, int64_t length, int64_t now) {
  if (end <= saturating_add(now, length)) return false;
  if (start > now) start = now;
  end = saturating_add(start, length);
  return true;
}

// A goal pays only half an hour after it was made; one made on a clock ahead
// would pay only once the clock caught up with it. On a known step it was
// made the step earlier; where the step is not known (`step` 0: at start,
// at an import) it counts as made now. Never later than now.
bool move_goals_back(TrackedList<Goal>& goals, int64_t now, int64_t step) {
  bool changed = false;
  const TrackedList<Goal>& read = goals;  // a read alone leaves the list's stamp
  for (size_t i = 0; i < read.size(); ++i) {
    if (read[i].created_at <= now) continue;
    goals[i].created_at = std::min(saturating_sub(read[i].created_at, step), now);
    changed = true;
  }
  return changed;
}

}  // namespace

// A trip started while the clock ran ahead would stay away for the step on
// top of its own length, refuse every new trip meanwhile and let itself be
// called back long after it left. Where the step is not known it comes back
// its band's length after it left, or after now where it left later than
// now. The length is the band's, not the
// distance between its two stamps: one stamp alone may be the wrong one (an
// end in year 9999 would keep it away for good). A band the table does not
// hold reads as the last, as a trip beyond the last band is timed.
bool bring_trip_within_its_length(std::optional<Trip>& trip, int64_t now) {
  if (!trip) return false;
  const auto band = std::find_if(TRIP_BANDS.begin(), TRIP_BANDS.end(),
                                 [&](const TripBand& b) { return b.band == trip->band; });
  const TripBand& timed_as = band != TRIP_BANDS.end() ? *band : TRIP_BANDS.back();
  const int64_t length = static_cast<int64_t>(timed_as.duration_ms);
  return bring_span_within(trip->started_at, trip->ends_at, length, now);
}

int64_t moved_back(int64_t time, int64_t now, int64_t step) {
  return time <= now ? time : saturating_sub(time, step);
}

bool move_back(std::optional<int64_t>& time, int64_t now, int64_t step) {
  if (!time || *time <= now) return false;
  time = moved_back(*time, now, step);
  return true;
}

bool move_records_ahead_back(StoreData& data, int64_t now, int64_t step) {
  if (step <= 0) return false;
  bool changed = move_goals_back(data.goals, now, step);
  // Found before anything moves: the record and its segment start alike.
  const std::optional<size_t> absence = absence_segment_of(data);
  changed |= move_segments_back(data.segments, now, step, data.maker_tag);
  if (move_away_back(data, now, step)) {
    changed = true;
    if (absence) align_absence_with_away(data.segments, *absence, data.away->start, data.maker_tag);
  }
  return changed;
}

bool cap_stored_times_at_start(StoreData& data, int64_t now) {
  RuntimeState& runtime = data.runtime;
  bool changed = cap(runtime.snooze_until, saturating_add(now, kLongestSnoozeMs));
  changed |= cap(runtime.meeting_until, saturating_add(now, kLongestMeetingMs));
  if (runtime.mute_until && *runtime.mute_until > now) {
    changed |= cap(runtime.mute_until, mute_end(data.settings.work, now));
  }
  const bool snoozed = runtime.snooze_until && now < *runtime.snooze_until;
  const int64_t proactive_bound = snoozed ? saturating_sub(*runtime.snooze_until, kPromptSpacingMs) : now;
  const int64_t notify_bound = snoozed ? *runtime.snooze_until : now;
  changed |= cap(runtime.last_proactive_at, proactive_bound);
  changed |= cap(data.rhythm.last_notify_at, notify_bound);
  // Read by the gap handling already; left ahead, it would end the next
  // session there if this run never saw the user at the desk.
  changed |= cap(runtime.last_seen_at, now);
  if (data.guide) {
    GuideSession& guide = *data.guide;
    changed |= bring_span_within(guide.started_at, guide.ends_at, std::max<int64_t>(guide.duration_ms, 0), now);
  }
  changed |= cap_imported_times(data, now);
  changed |= drop_away_from_ahead(data, now);
  return changed;
}

bool cap_imported_times(StoreData& data, int64_t now) {
  const bool trip_capped = bring_trip_within_its_length(data.travel.active, now);
  return move_goals_back(data.goals, now, 0) || trip_capped;
}

bool clear_marks_after_today(StoreData& data, int64_t now, const Clock& clock) {
  const uint8_t cutoff = day_cutoff(data.settings.work);
  const std::optional<int64_t> today = day_number_of_key(day_key_with_cutoff(now, cutoff, clock));
  const std::optional<int64_t> week = day_number_of_key(week_start_key(now, cutoff, clock));
  if (!today || !week) return false;
  bool changed = clear_if_after(data.daily_summary_shown_on, *today);
  changed |= clear_if_after(data.offwork_printed_on, *today);
  changed |= clear_if_after(data.weekly_summary_shown_week, *week);
  RhythmState& rhythm = data.rhythm;
  changed |= clear_if_after(rhythm.last_evening_key, *today);
  const auto after_today = [&](const std::string& mark) { return names_day_after(mark, *today); };
  changed |= std::erase_if(rhythm.fired, after_today) > 0;
  changed |= std::erase_if(rhythm.high_days, after_today) > 0;
  return changed;
}

}  // namespace vemora
