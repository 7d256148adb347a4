#pragma once
// Questions a command asks of the whole care history or the whole reward
// ledger, answered from what is kept per block of the list (base/list_blocks.h)
// instead of a walk over five years of records: which record has an id, when
// a care was last confirmed, when a type last earned, which entries a record
// earned. The answers are those of a walk, element for element; only the
// blocks a write fell in are looked at again.
//
// Kept once for the process, for the last list asked about (the store's
// lists and their copies, which keep the stamp), and shared by every thread
// that asks under a lock of its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/tracked_list.h"
#include "store/care_events.h"
#include "store/care_type.h"
#include "store/reward_ledger.h"

namespace vemora {

// Where the first record with `id` stands in `events`.
std::optional<size_t> find_event_index(const TrackedList<CareEvent>& events, std::string_view id);

// The care type a reward entry's source names by its ending (":" and the
// type's word), if any.
std::optional<CareType> reward_source_type(std::string_view source);

// Where every record with `id` stands in `events`, in order.
std::vector<size_t> events_with_id(const TrackedList<CareEvent>& events, std::string_view id);

// The latest care of `type` not later than `not_after`: of the confirmed
// records of `type` that started by then, the latest moment (start or end,
// whichever is later), and `not_after` itself for one still going on then.
// A record stamped later (by this clock before it was set back, or by
// another computer's running ahead) is care that has not happened yet.
std::optional<int64_t> latest_confirmed_care(const TrackedList<CareEvent>& events, CareType type,
                                             int64_t not_after);

// Where the confirmed records of `type` that started at or after `from`
// stand, in order. Only the blocks holding such a record are looked into,
// so with none since `from` (a prompt up, mostly) nothing is walked.
std::vector<size_t> confirmed_care_since(const TrackedList<CareEvent>& events, CareType type, int64_t from);

// Of the ledger's entries of `type` (their source ends in ":" and the type's
// word): the newest createdAt, leaving out those whose source begins with
// `exclude_event_id` and ":" (none left out without one).
std::optional<int64_t> newest_reward_of_type(const TrackedList<RewardEntry>& ledger, CareType type,
                                             std::optional<std::string_view> exclude_event_id);

// Whether an entry's source is exactly `event_id`, ":" and the word of `type`.
bool has_reward_from(const TrackedList<RewardEntry>& ledger, std::string_view event_id, CareType type);

// Where the entries whose source begins with `event_id` and ":" stand, in
// order.
std::vector<size_t> rewards_of_record(const TrackedList<RewardEntry>& ledger, std::string_view event_id);

// Which form of `base` is free: 1 for `base` itself when no record's id is
// `base`, nor, with an `answer_prefix`, that prefix and `base`; else the
// first n from 2 for which the same holds of `base` followed by "_" and n
// written out (as std::to_string writes it); 0 when every n to the
// integer's limit is held, which no list can hold. Found in one look
// whatever the number of such ids: the ids held, and the numbers each
// base's forms hold (as runs), are kept and follow the list's writes. An id
// is kept by its hash: one taken for another makes a form found free
// later than the first, never one held.
uint64_t free_id_form(const TrackedList<CareEvent>& events, std::string_view base,
                      std::string_view answer_prefix = {});

// What the finders above keep, made ahead of them a slice at a time (for
// the warm-up after start, which holds the store lock for one slice at a
// time): the blocks of `events` (or `ledger`) still to make, and then the
// events' id forms, until they covered `elements` elements. Says how many they covered and whether all
// are made; the answers stay those of a walk whatever is made ahead.
struct IndexMade {
  size_t elements = 0;
  bool done = false;
};
IndexMade make_event_index(const TrackedList<CareEvent>& events, size_t elements);
IndexMade make_ledger_index(const TrackedList<RewardEntry>& ledger, size_t elements);

}  // namespace vemora
