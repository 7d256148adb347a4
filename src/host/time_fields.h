#pragma once
// Every time-valued field the program keeps, in the store and in the
// running state, in one table: what a step of the wall clock seen while
// running does to it, whether the time service made the step (the clock
// reads synchronised after it) or not, and what a start and an import do
// to it. The running step walks this table (presence/clock_step_tick.h),
// so a stamp added to the program gets a rule by getting a row; a store
// field holding a 64-bit integer without a row fails the table's test.
//
// Pure logic over `HostState` and `StoreData`; the caller holds both locks.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "host/held_ahead.h"
#include "host/host_state.h"
#include "store/store_data.h"

namespace vemora {

// What a step after which the clock reads synchronised does to a field.
enum class OnKnownStep : uint8_t {
  MovesInSpan,  // a stamp written in the span moves by the step
  KeepsLeft,    // a length the user asked for: a running one keeps what it had left
  WallClock,    // an end the wall clock names (the end of the day): read again on the new clock
  WithStep,     // moves by every step: the boot clock tells the time since it
  Stays,        // not this clock's stamp (typed by the user, another computer's, counted)
  NotATime,     // a length, an amount or a count held in a 64-bit field
};

// What a step after which the clock still reads unsynchronised (a hand-set)
// does to a field: nothing says which side of it was wrong.
enum class OnHandStep : uint8_t {
  MovesIfAhead,  // a stamp lying ahead of the new now moves back by the step
  KeepsLeft,
  WallClock,
  WithStep,
  Stays,
  NotATime,
};

// Later than every stamp: the open end of a pass's values.
inline constexpr int64_t kLatestStamp = std::numeric_limits<int64_t>::max();

// Which stamps one pass over the table moves, and by how much: the values
// in [from, to] move by `by`. A pass of the span's stamps leaves those in
// `spared` (sorted) where they are.
struct StampMove {
  enum class Rule : uint8_t { InSpan, Ahead, Running } rule = Rule::InSpan;
  int64_t from = 0;
  int64_t to = std::numeric_limits<int64_t>::max();
  int64_t by = 0;
  int64_t before = 0;  // the wall clock just before the step
  int64_t after = 0;   // the wall clock it set
  const std::vector<HeldAhead>* spared = nullptr;
  uint16_t row = 0;  // the row being walked, set by the walk
  // Set while the stamps held ahead are gathered: values in [from, to] go
  // there and nothing moves.
  std::vector<HeldAhead>* gathered = nullptr;

  bool applies(int64_t t) const {
    if (t < from || t > to) return false;
    if (gathered != nullptr) {
      gathered->push_back({row, t});
      return false;
    }
    return spared == nullptr || !std::binary_search(spared->begin(), spared->end(), HeldAhead{row, t});
  }
};

// What the table's movers reach.
struct TimeFieldTarget {
  HostState& state;
  StoreData& data;
};

struct TimeField {
  std::string_view path;  // "runtime.snoozeUntil", "events[].createdAt"; "host." for the running state
  OnKnownStep known;
  OnHandStep hand;
  std::string_view at_start;   // what a start does to it
  std::string_view at_import;  // what an import does to it
  // Moves the field's values that `move` takes; returns whether any moved.
  // None for a field no step moves.
  bool (*move)(TimeFieldTarget&, const StampMove&) = nullptr;
  // For a stamp that spaces what the program shows (the last prompt, the
  // last notice): how long nothing else may show after it. 0 for the rest.
  int64_t spacing_ms = 0;
};

// The table, store fields first.
std::span<const TimeField> time_fields();

// Walks the table for one step: the rows whose rule for this kind of step
// is `rule` (moves in the span, moves if ahead, keeps what it had left)
// move their values by `move`. Returns whether the store changed.
bool move_time_fields(TimeFieldTarget target, OnKnownStep rule, const StampMove& move);
bool move_time_fields(TimeFieldTarget target, OnHandStep rule, const StampMove& move);

// The spacing is a length, as a snooze is: on a step forward, a spacing
// stamp in [move.from, move.to] that still held the spacing at the clock
// before the step (less than its spacing before it, or past it) moves on
// by the step, so what was left of the spacing is left after it. Returns
// whether the store changed.
bool keep_spacing_left(TimeFieldTarget target, const StampMove& move);

// The stamps of the records the store holds later than `now` (care records
// and their revisions, rewards, diary lines, goals, reflections, journeys,
// discoveries, spends, the AI's notes, and the last care times they set),
// sorted: gathered where a span begins, so a step of the time service
// leaves them where they are.
std::vector<HeldAhead> record_stamps_ahead(TimeFieldTarget target, int64_t now);

// Every stamp from `from` on in the rows a known step moves in the span or
// keeps what they had left (records, marks, quiet spells, the running
// state's moments; not the activity segments, which only the monitor
// writes), sorted. What a step that waited for its kind finds added to it
// since was written after the step.
std::vector<HeldAhead> stamps_from(TimeFieldTarget target, int64_t from);

// The same, as the store's clock record keeps them (by the row's path, so a
// later version's table reads them), and back: a path the table no longer
// has is dropped; what comes back is sorted, once each.
std::vector<StampHeldAhead> stamps_held_ahead_for_store(const std::vector<HeldAhead>& held);
std::vector<HeldAhead> stamps_held_ahead_from_store(const std::vector<StampHeldAhead>& stored);

// `held` with `more` added, sorted, once each.
std::vector<HeldAhead> joined_stamps_held_ahead(std::vector<HeldAhead> held, const std::vector<HeldAhead>& more);

}  // namespace vemora
