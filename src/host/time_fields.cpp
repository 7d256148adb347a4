#include "host/time_fields.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/calendar/civil_date.h"
#include "base/calendar/local_time.h"
#include "base/saturating.h"
#include "care/rhythm_notices.h"
#include "core/clock_set_back.h"
#include "core/context_model.h"
#include "core/prompt_decision.h"
#include "core/work_schedule.h"
#include "receipts/goal_nudges.h"
#include "store/open_segments.h"
#include "store/origin_mark.h"

namespace vemora {
namespace {

using Known = OnKnownStep;
using Hand = OnHandStep;
using T = TimeFieldTarget;
using M = StampMove;

bool takes(int64_t t, const M& m) { return m.applies(t); }
bool takes(const std::optional<int64_t>& t, const M& m) { return t && m.applies(*t); }

bool shift(int64_t& t, const M& m) {
  if (!m.applies(t)) return false;
  t = saturating_add(t, m.by);
  return true;
}
bool shift(std::optional<int64_t>& t, const M& m) { return t && shift(*t, m); }
template <class C>
bool shift_all(C& times, const M& m) {
  bool moved = false;
  for (int64_t& t : times) moved |= shift(t, m);
  return moved;
}

// A stamp the program may have set ahead on purpose (the spacing after a
// snooze counts as run at its end): in the span or after it, it moves.
M with_lead(M m) {
  if (m.rule == M::Rule::InSpan) m.to = std::numeric_limits<int64_t>::max();
  return m;
}

// A member of every element of a long list: read through a const view so
// that a list none of whose stamps moves is not rewritten.
template <class E, class V>
bool shift_each(TrackedList<E>& list, V E::*member, const M& m) {
  const TrackedList<E>& view = list;
  bool moved = false;
  for (size_t i = 0; i < view.size(); ++i) {
    if (takes(view[i].*member, m)) moved |= shift(list[i].*member, m);
  }
  return moved;
}
template <class E, class V>
bool shift_each(std::vector<E>& list, V E::*member, const M& m) {
  bool moved = false;
  for (E& e : list) moved |= shift(e.*member, m);
  return moved;
}

// A span the user asked for a length of (a guide, a trip away): while it
// runs at the step, both ends move, so it keeps its length and what it had
// left.
bool keep_left(int64_t& start, int64_t& end, const M& m) {
  if (!m.applies(end)) return false;
  start = saturating_add(start, m.by);
  end = saturating_add(end, m.by);
  return true;
}

// Whether an edit moved the record's times: each revision holds the times
// before one edit, the next revision (or the record itself) those after it.
bool times_revised(const CareEvent& e) {
  for (size_t i = 0; i < e.revisions.size(); ++i) {
    const bool last = i + 1 == e.revisions.size();
    const int64_t start = last ? e.start_time : e.revisions[i + 1].start_time;
    const int64_t end = last ? e.end_time : e.revisions[i + 1].end_time;
    if (e.revisions[i].start_time != start || e.revisions[i].end_time != end) return true;
  }
  return false;
}

// Where a record's own times came from, and so what a known step does to
// them. A confirmation is stamped at the clock's now: each of its times
// written in the span moves. A back-fill's quick choice, or the form's
// default, was read off the clock when the back-fill was made, with the
// clock's error then: it moves with the record's own stamp, wherever the
// choice lies. A time the user typed (a back-fill's, or any revision that
// moved the record) stays as typed.
enum class OwnTimes : uint8_t { EachInSpan, WithStamp, Typed };

OwnTimes own_times(const CareEvent& e) {
  if (times_revised(e)) return OwnTimes::Typed;
  if (!e.backfill) return OwnTimes::EachInSpan;
  return e.time_from_clock ? OwnTimes::WithStamp : OwnTimes::Typed;
}

// The record's diary line and the last care time of its types are rows of
// their own, moved as stamps of the span before the records are; where the
// record's time went otherwise (a typed time stays, a quick choice moves
// with its stamp) they follow the record, so the diary and the timers tell
// the record's time. `start` and `latest` are the record's times before the
// step.
void keep_derived_with_record(T& t, const CareEvent& e, int64_t start, int64_t latest, const M& m) {
  const auto by_row = [&](int64_t v) { return m.applies(v) ? saturating_add(v, m.by) : v; };
  const std::string line = "care_" + e.id;
  for (DailyEvent& d : t.data.pet.daily) {
    if (d.id != line || d.kind != "care") continue;
    // A revision writes the line at the start, or at 0 for a start before
    // 1970.
    if (d.at == by_row(start)) d.at = e.start_time;
    else if (start < 0 && d.at == by_row(0)) d.at = std::max<int64_t>(e.start_time, 0);
  }
  const int64_t now_latest = std::max(e.start_time, e.end_time);
  if (!e.confirmed_by_user || now_latest == by_row(latest)) return;
  for (CareType type : e.types) {
    const auto item = t.data.care.items.find(type);
    if (item == t.data.care.items.end()) continue;
    std::optional<int64_t>& last = item->second.last_confirmed_at;
    if (last && *last == by_row(latest)) last = now_latest;
  }
}

// Whether the move takes one of a record's stamps: its own (`stamp`), or
// any of its times or its revisions' (`any`). A typed time in the span is
// looked at too: its diary line and timer were moved as stamps and go back
// to it.
struct RecordTaken {
  bool stamp = false;
  bool any = false;
};
RecordTaken record_taken(const CareEvent& e, const M& m) {
  const bool stamp = takes(e.created_at, m);
  const bool in_span = takes(e.start_time, m) || takes(e.end_time, m);
  const bool revised = std::ranges::any_of(e.revisions, [&](const Revision& r) { return takes(r.at, m); });
  return {stamp, stamp || in_span || revised};
}

// A record's own stamps and times, each by where its times came from.
void move_record(CareEvent& w, OwnTimes own, bool stamp, const M& m) {
  shift(w.created_at, m);
  for (Revision& r : w.revisions) shift(r.at, m);
  if (own == OwnTimes::EachInSpan) {
    shift(w.start_time, m);
    shift(w.end_time, m);
    for (Revision& r : w.revisions) {
      shift(r.start_time, m);
      shift(r.end_time, m);
    }
  } else if (own == OwnTimes::WithStamp && stamp) {
    w.start_time = saturating_add(w.start_time, m.by);
    w.end_time = saturating_add(w.end_time, m.by);
    for (Revision& r : w.revisions) {
      r.start_time = saturating_add(r.start_time, m.by);
      r.end_time = saturating_add(r.end_time, m.by);
    }
  }
}

bool shift_events(T& t, const M& m) {
  const TrackedList<CareEvent>& view = t.data.events;
  bool moved = false;
  for (size_t i = 0; i < view.size(); ++i) {
    const CareEvent& e = view[i];
    const RecordTaken taken = record_taken(e, m);
    if (!taken.any) continue;
    const OwnTimes own = own_times(e);
    const int64_t start = e.start_time;
    const int64_t latest = std::max(e.start_time, e.end_time);
    CareEvent& w = t.data.events[i];
    move_record(w, own, taken.stamp, m);
    if (own != OwnTimes::EachInSpan) keep_derived_with_record(t, w, start, latest, m);
    // The maker's moved copy must win over the copy it sent before.
    count_own_change(w, t.data.maker_tag);
    for (Revision& r : w.revisions) count_own_change(r, t.data.maker_tag);
    moved = true;
  }
  return moved;
}

// The record an undo puts back, as it stood before the confirmation: its
// stamps move as the stored record's did, so the undo puts back what the
// right clock would have kept. Its diary line and timers are the store's,
// and the undo takes them again from the history.
bool shift_undo_record(T& t, const M& m) {
  if (!t.state.care.undo || !t.state.care.undo->prior_event) return false;
  CareEvent& e = *t.state.care.undo->prior_event;
  const RecordTaken taken = record_taken(e, m);
  if (!taken.any) return false;
  move_record(e, own_times(e), taken.stamp, m);
  return true;
}

// The away record an undo puts back: as the stored one moves (`away.start`).
bool shift_undo_away(T& t, const M& m) {
  if (!t.state.care.undo || !t.state.care.undo->prior_away) return false;
  AwaySession& away = *t.state.care.undo->prior_away;
  if (m.rule == M::Rule::InSpan) return shift(away.start, m) | shift(away.end, m);
  // A hand-set moves an away record ending ahead of the new now back whole.
  if (m.rule != M::Rule::Ahead || m.by >= 0 || (away.end && *away.end <= m.after)) return false;
  away.start = saturating_add(away.start, m.by);
  if (away.end) away.end = saturating_add(*away.end, m.by);
  return true;
}

// Segments on a known step: a stamp in the span moves, so a segment that
// began before the span keeps its start while its end moves, never before
// its start. A hold written in the span moves with it, and one carried past
// its segment's end holds nothing and goes. A held segment was stamped
// before its hold, ahead of the clock that wrote the hold (a start on a
// clock behind holds the stored evening it lands in): a clock behind that
// runs on past its stamps does not make them the span's, and only the hold
// moves.
bool shift_segments_in_span(T& t, const M& m) {
  const TrackedList<ActivitySegment>& view = t.data.segments;
  // The monitor appends in time order, so the span's own segments are the
  // list's tail whose starts rise from the span's start. One before that
  // tail starting inside the span by value was stamped before the span by
  // another clock (the right one, before a hand-set back that a suspend
  // then carried the clock past): it stays.
  size_t tail = view.size();
  for (int64_t next = std::numeric_limits<int64_t>::max(); tail > 0; --tail) {
    const int64_t start = view[tail - 1].start;
    if (start < m.from || start > next) break;
    next = start;
  }
  bool moved = false;
  for (size_t i = 0; i < view.size(); ++i) {
    const ActivitySegment& s = view[i];
    const bool held = s.held_from.has_value();
    const bool before_span = i < tail && s.start >= m.from;
    if (!takes(s.held_from, m) && (held || before_span || (!takes(s.start, m) && !takes(s.end, m)))) continue;
    ActivitySegment& w = t.data.segments[i];
    const bool own = !held && !before_span;
    if (own) shift(w.start, m);
    if (own && shift(w.end, m)) w.end = std::max(*w.end, w.start);
    if (shift(w.held_from, m) && w.end && *w.held_from >= *w.end) w.held_from.reset();
    if (own) count_own_change(w, t.data.maker_tag);
    moved = true;
  }
  return moved;
}

// An entry of this computer's that moves counts the change, as its record
// does.
bool shift_ledger(T& t, const M& m) {
  const TrackedList<RewardEntry>& view = t.data.ledger;
  bool moved = false;
  for (size_t i = 0; i < view.size(); ++i) {
    if (!takes(view[i].created_at, m)) continue;
    RewardEntry& w = t.data.ledger[i];
    if (!shift(w.created_at, m)) continue;
    count_own_change(w, t.data.maker_tag);
    moved = true;
  }
  return moved;
}

bool shift_segments(T& t, const M& m) {
  if (m.gathered != nullptr) return false;
  if (m.rule == M::Rule::InSpan) {
    // The segments' holds keep the stored ones apart.
    M own = m;
    own.spared = nullptr;
    return shift_segments_in_span(t, own);
  }
  // A hand-set moves the segments, the away record and the goals ahead of
  // the new now by one body of rules (core/clock_set_back.h): the away
  // record and its absence segment move together.
  return m.rule == M::Rule::Ahead && m.by < 0 && move_records_ahead_back(t.data, m.after, -m.by);
}

bool shift_away(T& t, const M& m) {
  if (!t.data.away || m.rule != M::Rule::InSpan) return false;
  AwaySession& away = *t.data.away;
  bool moved = shift(away.start, m);
  moved |= shift(away.end, m);
  return moved;
}

// --- the day-named fields: a day key written from a moment of the span
// names that moment's day, and goes to the day of the moment moved, by the
// same day rules (the settings' rollover hour, or the calendar date) that
// named it.

uint8_t rollover_of(const T& t) { return day_cutoff(t.data.settings.work); }

// The day named by `named` (a text of `key_of` for `made`), for `moved`: the
// same rule's text, with the rollover hour the text was written with (the
// settings' now, else an earlier one). None where no rule gives that text:
// it did not come from `made`, and stays.
template <class KeyOf>
std::optional<std::string> day_of_moved(std::string_view named, int64_t made, int64_t moved, uint8_t rollover,
                                        KeyOf key_of) {
  if (key_of(made, rollover) == named) return key_of(moved, rollover);
  for (uint8_t hour = 0; hour <= kLatestDayCutoffHour; ++hour) {
    if (hour != rollover && key_of(made, hour) == named) return key_of(moved, hour);
  }
  return std::nullopt;
}

// The last moment of the move's span on the logical day `day` that `in`
// holds (searched a quarter of an hour at a time: the day's bands change on
// the local quarter hours), or none where the span holds none of that day.
template <class In>
std::optional<int64_t> last_moment_on(const M& m, std::string_view day, uint8_t rollover, In in) {
  const std::optional<LocalDate> date = parse_day_key(day);
  if (!date) return std::nullopt;
  const std::optional<int64_t> first = logical_date_start(*date, rollover);
  const std::optional<int64_t> next = logical_date_start(add_days(*date, 1), rollover);
  if (!first || !next) return std::nullopt;
  const int64_t from = std::max(m.from, *first);
  constexpr int64_t kQuarterMs = 900'000;
  for (int64_t at = std::min(m.to, saturating_sub(*next, 1)); at >= from;) {
    if (in(at)) return at;
    at = saturating_sub(at - ((at % kQuarterMs) + kQuarterMs) % kQuarterMs, 1);
  }
  return std::nullopt;
}

// A goal pays half an hour after it was made: made in the span, it was made
// the step earlier or later, never later than now. Its due day was counted
// from when it was made (goal_due_date) and is counted again from there.
bool shift_goals_made(T& t, const M& m) {
  if (m.rule != M::Rule::InSpan) return false;  // a hand-set's: shift_segments
  const uint8_t rollover = rollover_of(t);
  const TrackedList<Goal>& view = t.data.goals;
  std::vector<std::pair<size_t, int64_t>> made;  // the goals moved, and when they were made before
  for (size_t i = 0; i < view.size(); ++i) {
    if (!takes(view[i].created_at, m)) continue;
    made.emplace_back(i, view[i].created_at);
    shift(t.data.goals[i].created_at, m);
  }
  if (made.empty()) return false;
  for (size_t i = 0; i < view.size(); ++i) {
    if (view[i].created_at > m.after) t.data.goals[i].created_at = m.after;
  }
  for (const auto& [i, before] : made) {
    const Goal& goal = view[i];
    if (!goal.due_date) continue;
    const auto due = day_of_moved(*goal.due_date, before, goal.created_at, rollover, [&](int64_t at, uint8_t hour) {
      return goal_due_date(goal.scope, at, hour);
    });
    if (due && *due != *goal.due_date) t.data.goals[i].due_date = *due;
  }
  return true;
}

// A reflection is saved for the day its page read as today (the logical day
// of the clock then): one made in the span belongs to the day of its moved
// stamp. Where that day already has one, the two are one day's note saved
// twice: the earlier keeps its name and birth, the later save its words.
bool shift_reflections(T& t, const M& m) {
  const uint8_t rollover = rollover_of(t);
  const TrackedList<Reflection>& view = t.data.reflections;
  std::vector<size_t> redated;
  bool moved = false;
  for (size_t i = 0; i < view.size(); ++i) {
    if (!takes(view[i].created_at, m)) continue;
    const int64_t before = view[i].created_at;
    Reflection& r = t.data.reflections[i];
    shift(r.created_at, m);
    moved = true;
    const auto day = day_of_moved(r.date, before, r.created_at, rollover, [](int64_t at, uint8_t hour) {
      return day_key_with_cutoff(at, hour);
    });
    if (!day || *day == r.date) continue;
    r.date = *day;
    redated.push_back(i);
  }
  // Its own row moves the last save after this one: read as it will be.
  const auto saved = [&](const Reflection& r) {
    return m.applies(r.updated_at) ? saturating_add(r.updated_at, m.by) : r.updated_at;
  };
  const auto in = [](const std::vector<size_t>& list, size_t i) { return std::ranges::find(list, i) != list.end(); };
  std::vector<size_t> joined;
  for (const size_t i : redated) {
    if (in(joined, i)) continue;
    for (size_t j = 0; j < view.size(); ++j) {
      if (j == i || view[j].date != view[i].date || in(joined, j)) continue;
      const size_t kept = view[i].created_at <= view[j].created_at ? i : j;
      const size_t gone = kept == i ? j : i;
      if (saved(view[gone]) > saved(view[kept])) {
        Reflection& r = t.data.reflections[kept];
        r.text = view[gone].text;
        r.mood = view[gone].mood;
        r.updated_at = view[gone].updated_at;
      }
      joined.push_back(gone);
      break;
    }
  }
  if (!joined.empty()) {
    std::ranges::sort(joined);
    t.data.reflections.erase_at(joined);
  }
  return moved;
}

// The wish belongs to the calendar day it was drawn on, and an answer is
// given on that day: a wish answered in the span was drawn on the day of
// its moved answer, and its diary line ("wish_" and the day) is renamed
// with it. An unanswered one is drawn again for the new clock's day on the
// next tick.
bool shift_wish_answer(T& t, const M& m) {
  PetState& pet = t.data.pet;
  if (!pet.wish_answered_at) return false;
  const int64_t before = *pet.wish_answered_at;
  if (!shift(pet.wish_answered_at, m)) return false;
  if (pet.wish_date != day_key(before)) return true;
  std::string day = day_key(*pet.wish_answered_at);
  if (day.empty() || day == pet.wish_date) return true;
  const std::string line = "wish_" + pet.wish_date;
  for (DailyEvent& d : pet.daily) {
    if (d.kind == "wish" && d.id == line) d.id = "wish_" + day;
  }
  pet.wish_date = std::move(day);
  return true;
}

// The notices named by their day ("evening_2026-03-11") were given on a
// tick of that day: one of the span's days is the day of the span's last
// moment on it, moved (the notices of a day come late in it, once its
// figures or its evening hour are reached).
bool shift_day_named_ids(T& t, const M& m) {
  if (m.gathered != nullptr || m.rule != M::Rule::InSpan) return false;
  const uint8_t rollover = rollover_of(t);
  constexpr size_t kDayKeyChars = 10;  // "2026-03-11"
  std::vector<std::string>& fired = t.data.rhythm.fired;
  bool moved = false;
  for (std::string& id : fired) {
    if (id.size() <= kDayKeyChars || id[id.size() - kDayKeyChars - 1] != '_') continue;
    const std::string_view day = std::string_view(id).substr(id.size() - kDayKeyChars);
    const std::optional<int64_t> last = last_moment_on(m, day, rollover, [](int64_t) { return true; });
    if (!last) continue;
    const std::string moved_day = day_key_with_cutoff(saturating_add(*last, m.by), rollover);
    if (moved_day.size() != kDayKeyChars || moved_day == day) continue;
    id.replace(id.size() - kDayKeyChars, kDayKeyChars, moved_day);
    moved = true;
  }
  if (!moved) return false;
  // A day's notice already given on the right clock is given once.
  std::vector<std::string> once;
  for (std::string& id : fired) {
    if (std::ranges::find(once, id) == once.end()) once.push_back(std::move(id));
  }
  fired = std::move(once);
  return true;
}

// Each counter of `from` added into `into`; the longest stretch is the
// longer of the two.
void join_slot_counts(ContextSlotAggregate& into, const ContextSlotAggregate& from) {
  json::apply_fields(
      [&](const auto&... f) {
        const auto join = [&](const auto& field) {
          auto& mine = into.*(field.member);
          const auto& theirs = from.*(field.member);
          if constexpr (std::is_same_v<std::remove_cvref_t<decltype(mine)>, uint32_t>) {
            if (&mine == &into.max_unbroken_sec) {
              mine = std::max(mine, theirs);
            } else {
              mine = theirs > std::numeric_limits<uint32_t>::max() - mine ? std::numeric_limits<uint32_t>::max()
                                                                          : mine + theirs;
            }
          }
        };
        (join(f), ...);
      },
      json::Record<ContextSlotAggregate>::fields);
}

// A slot row counts the ticks of one logical day and one band of hours
// (core/context_model.h). One the span's ticks counted into goes to the day
// and band of the last of its moments in the span, moved: its counts cannot
// be split, so a row begun before the span goes whole. A row it meets there
// is the one the same ticks would have counted into: they are joined.
bool shift_slots(T& t, const M& m) {
  if (m.gathered != nullptr || m.rule != M::Rule::InSpan) return false;
  const uint8_t rollover = rollover_of(t);
  std::vector<ContextSlotAggregate>& rows = t.data.context.slots;
  bool moved = false;
  for (ContextSlotAggregate& row : rows) {
    const std::optional<int64_t> last =
        last_moment_on(m, row.date, rollover, [&](int64_t at) { return ambient_slot(at) == row.slot; });
    if (!last) continue;
    const int64_t at = saturating_add(*last, m.by);
    std::string date = day_key_with_cutoff(at, rollover);
    std::string slot = ambient_slot(at);
    if (date == row.date && slot == row.slot) continue;
    row.date = std::move(date);
    row.slot = std::move(slot);
    moved = true;
  }
  if (!moved) return false;
  std::vector<ContextSlotAggregate> joined;
  joined.reserve(rows.size());
  for (ContextSlotAggregate& row : rows) {
    const auto same = std::ranges::find_if(
        joined, [&](const ContextSlotAggregate& r) { return r.date == row.date && r.slot == row.slot; });
    if (same != joined.end()) {
      join_slot_counts(*same, row);
    } else {
      joined.push_back(std::move(row));
    }
  }
  rows = std::move(joined);
  return true;
}

// A pack of ambient lines names the date and band of the moment it was
// asked for, which is its stamp (the manual one the calendar date, the
// background one the logical day): made in the span, it names those of the
// moved stamp.
bool shift_ambient_pack(T& t, const M& m) {
  std::optional<AmbientCopyCache>& pack = t.data.ai.ambient_cache;
  if (!pack) return false;
  const int64_t before = pack->generated_at;
  if (!shift(pack->generated_at, m)) return false;
  const int64_t after = pack->generated_at;
  if (pack->date == day_key(before)) {
    pack->date = day_key(after);
  } else if (auto day = day_of_moved(pack->date, before, after, rollover_of(t),
                                     [](int64_t at, uint8_t hour) { return day_key_with_cutoff(at, hour); })) {
    pack->date = std::move(*day);
  }
  if (pack->slot == ambient_slot(before)) pack->slot = ambient_slot(after);
  return true;
}

// A streak id names the start of the stretch it was given in; the stretch's
// start moves, and so does the id, so the notice stays given.
bool shift_streak_ids(T& t, const M& m) {
  constexpr std::string_view kPrefix = "streak_";
  bool moved = false;
  for (std::string& id : t.data.rhythm.fired) {
    if (!id.starts_with(kPrefix)) continue;
    const size_t end = id.find('_', kPrefix.size());
    if (end == std::string::npos) continue;
    int64_t start = 0;
    const char* first = id.data() + kPrefix.size();
    const auto [stop, error] = std::from_chars(first, id.data() + end, start);
    if (error != std::errc{} || stop != id.data() + end || !shift(start, m)) continue;
    id = std::string(kPrefix) + std::to_string(start) + id.substr(end);
    moved = true;
  }
  return moved;
}

// A mute to the end of the day ends where the wall clock's day ends.
bool mute_follows_wall_clock(T& t, const M& m) {
  std::optional<int64_t>& mute = t.data.runtime.mute_until;
  if (!mute || *mute <= m.before) return false;
  const int64_t end = mute_end(t.data.settings.work, m.after);
  if (*mute == end) return false;
  mute = end;
  return true;
}

bool shift_context(ContextSignals& s, const M& m) {
  bool moved = shift(s.last_app_switch_at, m);
  moved |= shift(s.call_started_at, m);
  moved |= shift(s.post_meeting_at, m);
  moved |= shift(s.cpu_gap_at, m);
  moved |= shift(s.prompt_waiting_since, m);
  moved |= shift_all(s.micro_pause_times, m);
  moved |= shift_all(s.app_switch_times, m);
  return moved;
}

constexpr std::string_view kStays = "kept";
constexpr std::string_view kNotATime = "not a time";
constexpr std::string_view kNotImported = "this computer's own: not imported";
constexpr std::string_view kRhythmImported = "a replace takes the backup's";
constexpr std::string_view kCappedOrHeld = "kept; a stamp ahead of now is held or capped by the start's gap rules";

// clang-format off
const std::array kTable{
  // --- the care timers
  TimeField{"care.items{}.elapsedMs", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"care.items{}.dismissedUntilElapsedMs", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"care.items{}.lastConfirmedAt", Known::MovesInSpan, Hand::MovesIfAhead, kStays, "as imported",
    [](T& t, const M& m) { bool x = false; for (auto& [type, item] : t.data.care.items) x |= shift(item.last_confirmed_at, m); return x; }},
  TimeField{"care.items{}.startedAt", Known::MovesInSpan, Hand::MovesIfAhead, kStays, kNotImported,
    [](T& t, const M& m) { bool x = false; for (auto& [type, item] : t.data.care.items) x |= shift(item.started_at, m); return x; }},
  // --- the quiet modes and the runtime marks
  TimeField{"runtime.meetingUntil", Known::KeepsLeft, Hand::KeepsLeft, "capped at now + the longest meeting", kNotImported,
    [](T& t, const M& m) { return shift(t.data.runtime.meeting_until, m); }},
  TimeField{"runtime.muteUntil", Known::WallClock, Hand::WallClock, "capped at the end of today", kNotImported,
    mute_follows_wall_clock},
  TimeField{"runtime.snoozeUntil", Known::KeepsLeft, Hand::KeepsLeft, "capped at now + the longest snooze", kNotImported,
    [](T& t, const M& m) { return shift(t.data.runtime.snooze_until, m); }},
  TimeField{"runtime.manualSessionStart", Known::MovesInSpan, Hand::MovesIfAhead, kStays, kNotImported,
    [](T& t, const M& m) { return shift(t.data.runtime.manual_session_start, m); }},
  TimeField{"runtime.lastProactiveAt", Known::MovesInSpan, Hand::MovesIfAhead, "capped at now (a snooze's lead kept)", kNotImported,
    [](T& t, const M& m) { return shift(t.data.runtime.last_proactive_at, with_lead(m)); }, kPromptSpacingMs},
  TimeField{"runtime.lastCountedAt", Known::MovesInSpan, Hand::MovesIfAhead, "read by the gap handling", kNotImported,
    [](T& t, const M& m) { return shift(t.data.runtime.last_counted_at, m); }},
  TimeField{"runtime.lastSeenAt", Known::MovesInSpan, Hand::MovesIfAhead, "read by the gap handling, capped at now", kNotImported,
    [](T& t, const M& m) { return shift(t.data.runtime.last_seen_at, m); }},
  TimeField{"runtime.expressionSince", Known::MovesInSpan, Hand::MovesIfAhead, kStays, kNotImported,
    [](T& t, const M& m) { return shift(t.data.runtime.expression_since, m); }},
  // --- care records and rewards (a record's diary line before the record,
  // so the record's own rule can bring its line along)
  TimeField{"pet.daily[].at", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.pet.daily, &DailyEvent::at, m); }},
  TimeField{"events[].startTime", Known::MovesInSpan, Hand::Stays, kStays, "merged as recorded", shift_events},
  TimeField{"events[].endTime", Known::MovesInSpan, Hand::Stays, kStays, "merged as recorded"},
  TimeField{"events[].durationMs", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"events[].createdAt", Known::MovesInSpan, Hand::Stays, kStays, "merged as recorded"},
  TimeField{"events[].revisions[].at", Known::MovesInSpan, Hand::Stays, kStays, "merged as recorded"},
  TimeField{"events[].revisions[].startTime", Known::MovesInSpan, Hand::Stays, kStays, "merged as recorded"},
  TimeField{"events[].revisions[].endTime", Known::MovesInSpan, Hand::Stays, kStays, "merged as recorded"},
  TimeField{"ledger[].amount", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"ledger[].createdAt", Known::MovesInSpan, Hand::MovesIfAhead, kStays, "merged as recorded",
    shift_ledger},
  // --- the day's activity
  TimeField{"segments[].start", Known::MovesInSpan, Hand::MovesIfAhead, "the open segment closes at the last sight; ahead of now: held", "merged; ahead of now: held",
    shift_segments},
  TimeField{"segments[].end", Known::MovesInSpan, Hand::MovesIfAhead, "as the start", "as the start"},
  TimeField{"segments[].heldFrom", Known::MovesInSpan, Hand::MovesIfAhead, "written for a segment ahead of now", "written for a segment ahead of now"},
  TimeField{"away.start", Known::MovesInSpan, Hand::MovesIfAhead, "a record ahead of now goes, stale", kNotImported, shift_away},
  TimeField{"away.end", Known::MovesInSpan, Hand::MovesIfAhead, "as the start", kNotImported},
  // --- the pet
  TimeField{"pet.lastLifeTick", Known::MovesInSpan, Hand::MovesIfAhead, kStays, "as imported",
    [](T& t, const M& m) { return shift(t.data.pet.last_life_tick, m); }},
  TimeField{"pet.wishAnsweredAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported", shift_wish_answer},
  TimeField{"pet.wishDate", Known::MovesInSpan, Hand::Stays, "kept; drawn again on a tick of another day", "as imported"},
  TimeField{"pet.daily[].id (a wish's line)", Known::MovesInSpan, Hand::Stays, kStays, "as imported"},
  TimeField{"pet.life.startedAt", Known::Stays, Hand::Stays, "computed from the moment", "computed from the moment"},
  TimeField{"pet.life.endsAt", Known::Stays, Hand::Stays, "computed from the moment", "computed from the moment"},
  // --- the guide
  TimeField{"guide.startedAt", Known::KeepsLeft, Hand::KeepsLeft, "runs at most its length from now", kNotImported,
    [](T& t, const M& m) { return t.data.guide && keep_left(t.data.guide->started_at, t.data.guide->ends_at, m); }},
  TimeField{"guide.endsAt", Known::KeepsLeft, Hand::KeepsLeft, "as the start", kNotImported},
  TimeField{"guide.durationMs", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  // --- the store, goals, reflections, journeys
  TimeField{"createdAt", Known::MovesInSpan, Hand::Stays, kStays, kNotImported,
    [](T& t, const M& m) { return shift(t.data.created_at, m); }},
  TimeField{"goals[].createdAt", Known::MovesInSpan, Hand::MovesIfAhead, "capped at now", "capped at now", shift_goals_made},
  TimeField{"goals[].dueDate", Known::MovesInSpan, Hand::Stays, kStays, "merged as written"},
  TimeField{"goals[].updatedAt", Known::MovesInSpan, Hand::Stays, kStays, "merged as written",
    [](T& t, const M& m) { return shift_each(t.data.goals, &Goal::updated_at, m); }},
  TimeField{"goals[].doneAt", Known::MovesInSpan, Hand::Stays, kStays, "merged as written",
    [](T& t, const M& m) { return shift_each(t.data.goals, &Goal::done_at, m); }},
  TimeField{"goals[].skippedAt", Known::MovesInSpan, Hand::Stays, kStays, "merged as written",
    [](T& t, const M& m) { return shift_each(t.data.goals, &Goal::skipped_at, m); }},
  TimeField{"goals[].archivedAt", Known::MovesInSpan, Hand::Stays, kStays, "merged as written",
    [](T& t, const M& m) { return shift_each(t.data.goals, &Goal::archived_at, m); }},
  TimeField{"reflections[].createdAt", Known::MovesInSpan, Hand::Stays, kStays, "merged as written", shift_reflections},
  TimeField{"reflections[].date", Known::MovesInSpan, Hand::Stays, kStays, "merged by date"},
  TimeField{"reflections[].updatedAt", Known::MovesInSpan, Hand::Stays, kStays, "merged as written",
    [](T& t, const M& m) { return shift_each(t.data.reflections, &Reflection::updated_at, m); }},
  TimeField{"journeys[].unlockedAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.journeys, &JourneyState::unlocked_at, m); }},
  TimeField{"journeys[].startedAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.journeys, &JourneyState::started_at, m); }},
  TimeField{"journeys[].completedAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.journeys, &JourneyState::completed_at, m); }},
  TimeField{"discoveries[].at", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.discoveries, &Discovery::at, m); }},
  // --- the notices
  TimeField{"rhythm.lastNotifyAt", Known::MovesInSpan, Hand::MovesIfAhead, "capped at now (a snooze's end kept)", kNotImported,
    [](T& t, const M& m) { return shift(t.data.rhythm.last_notify_at, with_lead(m)); }, kNoticeSpacingMs},
  TimeField{"rhythm.fired (streak ids)", Known::MovesInSpan, Hand::MovesIfAhead, kStays, kNotImported, shift_streak_ids},
  TimeField{"rhythm.fired (day-named ids)", Known::MovesInSpan, Hand::Stays, kStays, kRhythmImported, shift_day_named_ids},
  // The receipt and notice marks name the day they reported: a receipt is
  // owed for a day only where none reporting that day was shown, so no step
  // moves them (a step back mends the ones written ahead: clock_step_tick.h).
  TimeField{"dailySummaryShownOn", Known::Stays, Hand::Stays, kStays, kNotImported},
  TimeField{"offworkPrintedOn", Known::Stays, Hand::Stays, kStays, kNotImported},
  TimeField{"weeklySummaryShownWeek", Known::Stays, Hand::Stays, kStays, kNotImported},
  TimeField{"rhythm.lastEveningKey", Known::Stays, Hand::Stays, kStays, kRhythmImported},
  TimeField{"rhythm.highDays", Known::Stays, Hand::Stays, kStays, kRhythmImported},
  TimeField{"lastBackupAt", Known::MovesInSpan, Hand::Stays, kStays, kNotImported,
    [](T& t, const M& m) { return shift(t.data.last_backup_at, m); }},
  // --- travel
  TimeField{"travel.home.updatedAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return t.data.travel.home && shift(t.data.travel.home->updated_at, m); }},
  TimeField{"travel.active.origin.updatedAt", Known::Stays, Hand::Stays, kStays, "as imported"},
  TimeField{"travel.active.startedAt", Known::KeepsLeft, Hand::KeepsLeft, "comes back at most its band's length from now", "as at a start",
    [](T& t, const M& m) { return t.data.travel.active && keep_left(t.data.travel.active->started_at, t.data.travel.active->ends_at, m); }},
  TimeField{"travel.active.endsAt", Known::KeepsLeft, Hand::KeepsLeft, "as the start", "as at a start"},
  TimeField{"travel.active.cost", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.active.canceledAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return t.data.travel.active && shift(t.data.travel.active->canceled_at, m); }},
  TimeField{"travel.active.collectible.firstAt", Known::Stays, Hand::Stays, kStays, "as imported"},
  TimeField{"travel.active.receipt.printedAt", Known::Stays, Hand::Stays, kStays, "as imported"},
  TimeField{"travel.active.receipt.tornAt", Known::Stays, Hand::Stays, kStays, "as imported"},
  TimeField{"travel.active.receipt.snapshot.cost", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.active.receipt.snapshot.todayLeft", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.active.receipt.snapshot.growth", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.active.receipt.snapshot.startedAt", Known::Stays, Hand::Stays, "as printed", "as printed"},
  TimeField{"travel.active.receipt.snapshot.endsAt", Known::Stays, Hand::Stays, "as printed", "as printed"},
  TimeField{"travel.active.receipt.snapshot.collectible.firstAt", Known::Stays, Hand::Stays, "as printed", "as printed"},
  TimeField{"travel.active.receipt.snapshot.durationMs", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.active.todayLeftAtReturn", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.active.growthAtReturn", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.trips[].origin.updatedAt", Known::Stays, Hand::Stays, kStays, "as imported"},
  TimeField{"travel.trips[].startedAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.travel.trips, &Trip::started_at, m); }},
  TimeField{"travel.trips[].endsAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.travel.trips, &Trip::ends_at, m); }},
  TimeField{"travel.trips[].cost", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.trips[].canceledAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.travel.trips, &Trip::canceled_at, m); }},
  TimeField{"travel.trips[].collectible.firstAt", Known::Stays, Hand::Stays, kStays, "as imported"},
  TimeField{"travel.trips[].receipt.printedAt", Known::Stays, Hand::Stays, "as printed", "as printed"},
  TimeField{"travel.trips[].receipt.tornAt", Known::Stays, Hand::Stays, "as printed", "as printed"},
  TimeField{"travel.trips[].receipt.snapshot.cost", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.trips[].receipt.snapshot.todayLeft", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.trips[].receipt.snapshot.growth", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.trips[].receipt.snapshot.startedAt", Known::Stays, Hand::Stays, "as printed", "as printed"},
  TimeField{"travel.trips[].receipt.snapshot.endsAt", Known::Stays, Hand::Stays, "as printed", "as printed"},
  TimeField{"travel.trips[].receipt.snapshot.collectible.firstAt", Known::Stays, Hand::Stays, "as printed", "as printed"},
  TimeField{"travel.trips[].receipt.snapshot.durationMs", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.trips[].todayLeftAtReturn", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.trips[].growthAtReturn", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.spends[].amount", Known::NotATime, Hand::NotATime, kNotATime, kNotATime},
  TimeField{"travel.spends[].at", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.travel.spends, &VitalitySpend::at, m); }},
  TimeField{"travel.spends[].refundedAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.travel.spends, &VitalitySpend::refunded_at, m); }},
  TimeField{"travel.collectibles[].firstAt", Known::Stays, Hand::Stays, kStays, "as imported"},
  // --- the AI's memory and caches
  TimeField{"ai.memories[].createdAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.ai.memories, &UserMemoryItem::created_at, m); }},
  TimeField{"ai.memories[].updatedAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.ai.memories, &UserMemoryItem::updated_at, m); }},
  TimeField{"ai.suggestions[].createdAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.ai.suggestions, &RhythmSuggestion::created_at, m); }},
  TimeField{"ai.promptOutcomes[].at", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return shift_each(t.data.ai.prompt_outcomes, &PromptOutcome::at, m); }},
  TimeField{"ai.ambientCache.generatedAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported", shift_ambient_pack},
  TimeField{"ai.ambientCache.date", Known::MovesInSpan, Hand::Stays, kStays, "as imported"},
  TimeField{"ai.travelDrafts{}.generatedAt", Known::Stays, Hand::Stays, kStays, "as imported"},
  TimeField{"ai.receiptInsights (keys)", Known::Stays, Hand::Stays, kStays, "merged by key"},
  TimeField{"ai.lastMemoryRefreshAt", Known::MovesInSpan, Hand::MovesIfAhead, kStays, "as imported",
    [](T& t, const M& m) { return shift(t.data.ai.last_memory_refresh_at, m); }},
  TimeField{"context.policyBias.updatedAt", Known::MovesInSpan, Hand::Stays, kStays, "as imported",
    [](T& t, const M& m) { return t.data.context.policy_bias && shift(t.data.context.policy_bias->updated_at, m); }},
  TimeField{"context.slots[].date (and its band)", Known::MovesInSpan, Hand::Stays, kStays, "merged by day and band", shift_slots},
  TimeField{"context.policyBias.expiresAt", Known::KeepsLeft, Hand::KeepsLeft, kStays, "as imported",
    [](T& t, const M& m) { return t.data.context.policy_bias && shift(t.data.context.policy_bias->expires_at, m); }},
  // --- the clock's own record
  TimeField{"clock.spanFrom", Known::Stays, Hand::Stays, "carried on in the same boot, else the start", kNotImported},
  TimeField{"clock.wallLessBootMs", Known::NotATime, Hand::NotATime, "compared with the boot clock's", kNotImported},
  TimeField{"clock.seenAt", Known::Stays, Hand::Stays, "bounds the span a step found at start corrects; then the start", kNotImported},
  TimeField{"clock.heldAhead[].at", Known::Stays, Hand::Stays, "carried on with the span, what lies ahead of now added; else gathered anew", kNotImported},

  // --- the running state (not saved)
  TimeField{"host.lastTickAt", Known::Stays, Hand::Stays, "0", "-"},
  TimeField{"host.clockSpanFrom", Known::Stays, Hand::Stays, "the stored span, else the start", "-"},
  TimeField{"host.clockSpanHeldAhead", Known::Stays, Hand::Stays, "as the store's clock.heldAhead", "-"},
  // A step waiting for its kind is the step itself: the tick that decides it
  // reads what was written since against what these held when it was seen.
  TimeField{"host.clockStepWaiting (when seen, the stamps then)", Known::Stays, Hand::Stays, "none", "-"},
  TimeField{"host.presence.lastSampleAt", Known::WithStep, Hand::WithStep, "0", "-",
    [](T& t, const M& m) { return t.state.presence.last_sample_at > 0 && shift(t.state.presence.last_sample_at, m); }},
  TimeField{"host.presence.candidateSince", Known::MovesInSpan, Hand::MovesIfAhead, "0", "-",
    [](T& t, const M& m) { return t.state.presence.candidate && shift(t.state.presence.candidate_since, m); }},
  TimeField{"host.presence.pendingSleepGap", Known::MovesInSpan, Hand::MovesIfAhead, "none", "-",
    [](T& t, const M& m) {
      std::optional<SleepGap>& gap = t.state.presence.pending_sleep_gap;
      return gap && (shift(gap->from, m) | shift(gap->to, m)); }},
  TimeField{"host.presence.contextSignals (moments)", Known::MovesInSpan, Hand::MovesIfAhead, "none", "-",
    [](T& t, const M& m) { return shift_context(t.state.presence.context_signals, m); }},
  TimeField{"host.care.prompt.at", Known::MovesInSpan, Hand::MovesIfAhead, "none", "-",
    [](T& t, const M& m) { return t.state.care.prompt && shift(t.state.care.prompt->at, m); }},
  // The last confirmation's marks pair with what it wrote: the undo finds
  // its rewards by their stamp, and puts back the record, the away record,
  // the prompt and the guide it replaced as the store's own would stand.
  TimeField{"host.care.undo.at", Known::MovesInSpan, Hand::MovesIfAhead, "none", "-",
    [](T& t, const M& m) { return t.state.care.undo && shift(t.state.care.undo->at, m); }},
  TimeField{"host.care.undo.priorEvent (its record's stamps)", Known::MovesInSpan, Hand::Stays, "none", "-", shift_undo_record},
  TimeField{"host.care.undo.priorAway", Known::MovesInSpan, Hand::MovesIfAhead, "none", "-", shift_undo_away},
  TimeField{"host.care.undo.priorPrompt.at", Known::MovesInSpan, Hand::MovesIfAhead, "none", "-",
    [](T& t, const M& m) {
      std::optional<UndoEntry>& undo = t.state.care.undo;
      return undo && undo->prior_prompt && shift(undo->prior_prompt->at, m); }},
  TimeField{"host.care.undo.priorGuide", Known::KeepsLeft, Hand::KeepsLeft, "none", "-",
    [](T& t, const M& m) {
      std::optional<UndoEntry>& undo = t.state.care.undo;
      return undo && undo->prior_guide && keep_left(undo->prior_guide->started_at, undo->prior_guide->ends_at, m); }},
  TimeField{"host.care.charge.at", Known::MovesInSpan, Hand::MovesIfAhead, "none", "-",
    [](T& t, const M& m) { return t.state.care.charge && shift(t.state.care.charge->at, m); }},
  TimeField{"host.care.celebration.at", Known::MovesInSpan, Hand::MovesIfAhead, "none", "-",
    [](T& t, const M& m) { return t.state.care.celebration && shift(t.state.care.celebration->at, m); }},
  TimeField{"host.care.promptQuietUntil", Known::KeepsLeft, Hand::KeepsLeft, "now + the start's quiet", "-",
    [](T& t, const M& m) { return shift(t.state.care.prompt_quiet_until, m); }},
  TimeField{"host.receipts.nextAutoReceiptAt", Known::KeepsLeft, Hand::KeepsLeft, "0", "-",
    [](T& t, const M& m) { return shift(t.state.receipts.next_auto_receipt_at, m); }},
  TimeField{"host.receipts.receiptShownAt", Known::MovesInSpan, Hand::MovesIfAhead, "none", "-",
    [](T& t, const M& m) { return shift(t.state.receipts.receipt_shown_at, m); }},
  // Read only by the first step after it, in the span it was stamped in,
  // against the clock before that step: no step moves it.
  TimeField{"host.receipts.dailyLookedForAt", Known::Stays, Hand::Stays, "the start's now", "-"},
  TimeField{"host.receipts (marks written)", Known::Stays, Hand::Stays, "none", "-"},
  TimeField{"host.desktop.cloudHideNotBefore", Known::KeepsLeft, Hand::KeepsLeft, "0", "-",
    [](T& t, const M& m) { return shift(t.state.desktop.cloud_hide_not_before, m); }},
  TimeField{"host.desktop.toastUntil", Known::KeepsLeft, Hand::KeepsLeft, "0", "-",
    [](T& t, const M& m) { return shift(t.state.desktop.toast_until, m); }},
  TimeField{"host.ai.lastAiCheckAt", Known::MovesInSpan, Hand::MovesIfAhead, "0", "-",
    [](T& t, const M& m) { return shift(t.state.ai.last_ai_check_at, m); }},
  // What a start on a clock not yet synchronised capped or dropped, as stored
  // and as it left them. No walk moves them: the span's first step of 90 s
  // or more reads them on the tick that applies it, after the walk, against
  // that step itself (a kept value nothing changed since is as the start
  // left it or moved by the step), and lets them go; no later step finds
  // them.
  TimeField{"host.startJudgement (the start's kept values)", Known::Stays, Hand::Stays, "as stored and as the start left them", "-"},
};
// clang-format on

template <class Rule>
Rule rule_of(const TimeField& f);
template <>
Known rule_of<Known>(const TimeField& f) { return f.known; }
template <>
Hand rule_of<Hand>(const TimeField& f) { return f.hand; }

template <class Rule>
bool walk(TimeFieldTarget target, Rule rule, const M& move) {
  bool moved = false;
  M row_move = move;
  for (size_t i = 0; i < kTable.size(); ++i) {
    const TimeField& f = kTable[i];
    if (!f.move || rule_of<Rule>(f) != rule) continue;
    row_move.row = static_cast<uint16_t>(i);
    moved |= f.move(target, row_move);
  }
  return moved;
}

// The rows whose stamps tell a past moment of a record (or of the user's
// own doing) that a start or a step may find ahead of the clock: a running
// quiet spell's end, the program's own marks and the activity segments,
// which their holds keep apart, are not among them.
constexpr std::array<std::string_view, 28> kRecordRows{
    "care.items{}.lastConfirmedAt", "pet.daily[].at", "events[].startTime", "ledger[].createdAt",
    "pet.wishAnsweredAt", "goals[].createdAt", "goals[].updatedAt", "goals[].doneAt", "goals[].skippedAt",
    "goals[].archivedAt", "reflections[].createdAt", "reflections[].updatedAt", "journeys[].unlockedAt",
    "journeys[].startedAt", "journeys[].completedAt", "discoveries[].at", "lastBackupAt",
    "travel.home.updatedAt", "travel.trips[].startedAt", "travel.trips[].canceledAt", "travel.spends[].at",
    "travel.spends[].refundedAt", "ai.memories[].createdAt", "ai.memories[].updatedAt",
    "ai.suggestions[].createdAt", "ai.promptOutcomes[].at", "ai.lastMemoryRefreshAt",
    "context.policyBias.updatedAt"};

std::vector<HeldAhead> sorted_once(std::vector<HeldAhead> held) {
  std::ranges::sort(held);
  const auto [first, last] = std::ranges::unique(held);
  held.erase(first, last);
  return held;
}

// The values from `from` on of the rows `takes` names, row by row as the
// walks see them, in no order: nothing moves.
template <class Takes>
std::vector<HeldAhead> gather_stamps(TimeFieldTarget target, int64_t from, Takes takes) {
  std::vector<HeldAhead> gathered;
  M gather{M::Rule::InSpan, from, kLatestStamp, 0, from, from};
  gather.gathered = &gathered;
  for (size_t i = 0; i < kTable.size(); ++i) {
    const TimeField& f = kTable[i];
    if (!f.move || !takes(f)) continue;
    gather.row = static_cast<uint16_t>(i);
    f.move(target, gather);
  }
  return gathered;
}

}  // namespace

std::span<const TimeField> time_fields() { return kTable; }

bool move_time_fields(TimeFieldTarget target, OnKnownStep rule, const StampMove& move) {
  return walk(target, rule, move);
}

bool move_time_fields(TimeFieldTarget target, OnHandStep rule, const StampMove& move) {
  return walk(target, rule, move);
}

std::vector<HeldAhead> record_stamps_ahead(TimeFieldTarget target, int64_t now) {
  return sorted_once(gather_stamps(target, saturating_add(now, 1), [](const TimeField& f) {
    return f.known == Known::MovesInSpan && std::ranges::find(kRecordRows, f.path) != kRecordRows.end();
  }));
}

std::vector<HeldAhead> stamps_from(TimeFieldTarget target, int64_t from) {
  std::vector<HeldAhead> gathered = gather_stamps(
      target, from, [](const TimeField& f) { return f.known == Known::MovesInSpan || f.known == Known::KeepsLeft; });
  std::ranges::sort(gathered);
  return gathered;
}

std::vector<HeldAhead> joined_stamps_held_ahead(std::vector<HeldAhead> held, const std::vector<HeldAhead>& more) {
  held.insert(held.end(), more.begin(), more.end());
  return sorted_once(std::move(held));
}

std::vector<StampHeldAhead> stamps_held_ahead_for_store(const std::vector<HeldAhead>& held) {
  std::vector<StampHeldAhead> stored;
  stored.reserve(held.size());
  for (const HeldAhead& h : held) {
    if (h.row < kTable.size()) stored.push_back({std::string(kTable[h.row].path), h.at});
  }
  return stored;
}

std::vector<HeldAhead> stamps_held_ahead_from_store(const std::vector<StampHeldAhead>& stored) {
  std::vector<HeldAhead> held;
  held.reserve(stored.size());
  for (const StampHeldAhead& s : stored) {
    const auto row = std::ranges::find(kTable, s.field, &TimeField::path);
    if (row != kTable.end()) held.push_back({static_cast<uint16_t>(row - kTable.begin()), s.at});
  }
  return sorted_once(std::move(held));
}

bool keep_spacing_left(TimeFieldTarget target, const StampMove& move) {
  if (move.by <= 0) return false;
  bool moved = false;
  for (const TimeField& f : kTable) {
    if (!f.move || f.spacing_ms <= 0) continue;
    M held = move;
    held.rule = M::Rule::Running;
    held.from = std::max(move.from, saturating_add(saturating_sub(move.before, f.spacing_ms), 1));
    if (held.from <= held.to) moved |= f.move(target, held);
  }
  return moved;
}

}  // namespace vemora
