#pragma once
// The otter's own day: a line in its diary every 45 minutes of wall-clock
// time, the wish of the day and its life record, kept current by the
// monitor on every tick.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store/pet_state.h"

namespace vemora {

// A life line comes every 45 minutes.
inline constexpr int64_t kLifeLineEveryMs = 2'700'000;
// At most this many lines are written in one tick: after a long absence the
// otter tells of its first two hours and a quarter, not of every step.
inline constexpr size_t kMaxLifeLinesPerTick = 3;
// The diary keeps its newest entries.
inline constexpr size_t kMaxDiaryEntries = 40;

// The line for the step that ends at `line_time`.
std::string_view life_line_text(int64_t line_time);

// The wish of the UTC day of `now` (the date it belongs to is local).
std::string_view wish_text(int64_t now);

// Writes the life lines due at `now`, moves `lastLifeTick` and keeps the
// diary to its last kMaxDiaryEntries. True when the diary or the tick moved.
// A pet without a mark (a store written before the mark existed) starts
// from now, as a fresh one does: it has missed nothing to catch up on.
bool write_life_lines(PetState& pet, int64_t now);

// A new local day gets a new wish, unanswered. True when it changed.
bool refresh_wish(PetState& pet, int64_t now);

}  // namespace vemora
