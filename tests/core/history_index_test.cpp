/*
 * Checks the index over care events and reward entries against plain walks: what is asked of a
 * tracked list must equal what a scan of its raw items gives. The walked_ functions are the
 * reference, and the two expect_walk overloads put both sides to the same questions. The larger
 * tests build a history, compare once, then apply randomly picked writes and compare after each,
 * so a position or id left over from before a write shows up as a difference. Fixed seeds repeat
 * the same picks from run to run. A table of written-out answers ties the free-form search and its
 * walk to known numbers.
 */
#include "core/history_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vemora {
namespace {

constexpr CareType W = CareType::Water;
constexpr CareType E = CareType::Eyes;
constexpr CareType M = CareType::Movement;

// What a walk over the whole list answers, for each question the index
// answers from its blocks.
std::optional<size_t> walked_index(const std::vector<CareEvent>& events, const std::string& id) {
  for (size_t i = 0; i < events.size(); ++i) {
    // When an id is held twice, the first position in the list is the answer.
    if (events[i].id == id) return i;
  }
  return std::nullopt;
}

std::vector<size_t> walked_ids(const std::vector<CareEvent>& events, const std::string& id) {
  std::vector<size_t> at;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].id == id) at.push_back(i);
  }
  return at;
}

std::optional<int64_t> walked_latest(const std::vector<CareEvent>& events, CareType type, int64_t not_after) {
  std::optional<int64_t> latest;
  for (const CareEvent& e : events) {
    if (!e.confirmed_by_user || std::find(e.types.begin(), e.types.end(), type) == e.types.end()) continue;
    if (e.start_time > not_after) continue;
    // A record still running at not_after counts up to that moment, and an end earlier than the
    // start counts as the start. A record from 4'600'000 to 4'660'000, asked about at 4'630'000,
    // gives 4'630'000.
    const int64_t at = std::min(std::max(e.start_time, e.end_time), not_after);
    if (!latest || at > *latest) latest = at;
  }
  return latest;
}

// Looks at the start alone, unlike walked_latest: a record that starts before `from` and ends
// after it is left out, while one that starts exactly at `from` is in. Positions come in list
// order, which need not be time order.
std::vector<size_t> walked_since(const std::vector<CareEvent>& events, CareType type, int64_t from) {
  std::vector<size_t> at;
  for (size_t i = 0; i < events.size(); ++i) {
    const CareEvent& e = events[i];
    if (e.confirmed_by_user && e.start_time >= from &&
        std::find(e.types.begin(), e.types.end(), type) != e.types.end()) {
      at.push_back(i);
    }
  }
  return at;
}

std::optional<int64_t> walked_newest(const std::vector<RewardEntry>& ledger, CareType type,
                                     std::optional<std::string> exclude) {
  std::optional<int64_t> newest;
  const std::string suffix = ":" + std::string(care_type_word(type));
  for (const RewardEntry& entry : ledger) {
    // The type is read from the end of the source, so an id that holds colons itself does not
    // disturb the match.
    if (!entry.source_event_id.ends_with(suffix)) continue;
    if (exclude && entry.source_event_id.starts_with(*exclude + ":")) continue;
    if (!newest || entry.created_at > *newest) newest = entry.created_at;
  }
  return newest;
}

// The added colon keeps "evt_1" from matching entries of "evt_10", but asking for "a" also finds
// those of "a:b", since "a:b:" starts with "a:". The exclusion in walked_newest follows the same
// rule; walked_has compares the whole source and so keeps the two apart.
std::vector<size_t> walked_record(const std::vector<RewardEntry>& ledger, const std::string& id) {
  std::vector<size_t> at;
  for (size_t i = 0; i < ledger.size(); ++i) {
    if (ledger[i].source_event_id.starts_with(id + ":")) at.push_back(i);
  }
  return at;
}

bool walked_has(const std::vector<RewardEntry>& ledger, const std::string& id, CareType type) {
  const std::string source = id + ":" + std::string(care_type_word(type));
  return std::any_of(ledger.begin(), ledger.end(), [&](const RewardEntry& e) { return e.source_event_id == source; });
}

// Ids that catch a finder out: a prefix of another id ("evt_1" of
// "evt_10"), an id holding a colon, the empty id, one never stored.
const std::vector<std::string> kAskedIds = {"evt_1", "evt_10", "evt_77", "evt_299", "a:b", "a", "", "never"};

// Moments the care questions are asked about: before every record, inside
// one record's span (started, not yet ended), in the middle of the
// history, just after its regular records, past every record.
const std::vector<int64_t> kAskedMoments = {0, 1'000'000 + 100 * 3'600'000LL + 30'000, 1'000'000 + 150 * 3'600'000LL,
                                            1'000'000 + 300 * 3'600'000LL, std::numeric_limits<int64_t>::max()};

// Events and ledger are filled together by add, but the writes in the test may change one without
// the other, so neither list can be worked out from the other. `next` is not lowered when a record
// goes, so add_next does not hand out a number twice.
struct History {
  TrackedList<CareEvent> events;
  TrackedList<RewardEntry> ledger;
  int next = 0;

  // An unconfirmed record leaves no reward entries. A confirmed one leaves two per type, energy
  // and bond, under the same source, so "a:b" with two types puts four entries in the ledger.
  void add(const std::string& id, std::vector<CareType> types, bool confirmed, int64_t at) {
    events.push_back(CareEvent{.id = id, .types = types, .confirmed_by_user = confirmed, .start_time = at,
                               .end_time = at + 60'000});
    if (!confirmed) return;
    for (CareType type : types) {
      const std::string source = id + ":" + std::string(care_type_word(type));
      ledger.push_back(RewardEntry{.id = source + ":energy", .kind = RewardKind::Energy, .amount = 1,
                                   .source_event_id = source, .created_at = at});
      ledger.push_back(RewardEntry{.id = source + ":bond", .kind = RewardKind::Bond, .amount = 1,
                                   .source_event_id = source, .created_at = at});
    }
  }
  // Types take turns by three, and each fifth record is unconfirmed: evt_7 is confirmed Eyes,
  // evt_10 is unconfirmed Eyes and has no entries.
  void add_next(int64_t at) {
    const CareType types[] = {W, E, M};
    add("evt_" + std::to_string(next), {types[next % 3]}, next % 5 != 0, at);
    ++next;
  }
};

// Reads the raw items once and asks the index about the same unchanged lists, so a difference
// comes from the index and not from a write in between.
void expect_walk(const History& h) {
  const std::vector<CareEvent>& events = h.events.items();
  const std::vector<RewardEntry>& ledger = h.ledger.items();
  for (const std::string& id : kAskedIds) {
    SCOPED_TRACE("id \"" + id + "\"");
    EXPECT_EQ(find_event_index(h.events, id), walked_index(events, id));
    EXPECT_EQ(events_with_id(h.events, id), walked_ids(events, id));
    EXPECT_EQ(rewards_of_record(h.ledger, id), walked_record(ledger, id));
    for (CareType type : {W, E, M}) {
      EXPECT_EQ(newest_reward_of_type(h.ledger, type, id), walked_newest(ledger, type, id));
      EXPECT_EQ(has_reward_from(h.ledger, id, type), walked_has(ledger, id, type));
    }
  }
  for (const int64_t moment : kAskedMoments) {
    SCOPED_TRACE("at " + std::to_string(moment));
    for (CareType type : {W, E, M}) {
      EXPECT_EQ(latest_confirmed_care(h.events, type, moment), walked_latest(events, type, moment));
      EXPECT_EQ(confirmed_care_since(h.events, type, moment), walked_since(events, type, moment));
    }
  }
  for (CareType type : {W, E, M}) {
    EXPECT_EQ(newest_reward_of_type(h.ledger, type, std::nullopt), walked_newest(ledger, type, std::nullopt));
  }
}

// After every kind of write a history sees (a confirmation, a back-fill in
// the middle, a revision, a deletion with the record's entries, an id twice,
// a whole rewrite), each answer is the walk's.
TEST(HistoryIndex, AnswersAsAWalkAfterEveryKindOfWrite) {
  History h;
  for (int i = 0; i < 300; ++i) h.add_next(1'000'000 + i * 3'600'000LL);
  // These two stand last in the list but start before evt_0, which starts at 1'000'000, so list
  // order and time order differ from the outset.
  h.add("a:b", {W, M}, true, 5'000);
  h.add("", {E}, true, 6'000);
  expect_walk(h);

  std::mt19937 random(7);
  const std::vector<std::pair<const char*, std::function<void(History&)>>> writes = {
      {"a confirmation appended", [](History& x) { x.add_next(2'000'000'000LL + x.next); }},
      {"a record revised in the middle",
       [](History& x) {
         // Only the start moves. While index 40 is still evt_40, its end stays at 145'060'000,
         // well before the new start, so the latest care has to come from the start. evt_40 was
         // stored unconfirmed, hence the next line.
         x.events[40].start_time = 9'000'000'000LL;
         x.events[40].confirmed_by_user = true;
       }},
      {"an entry's time set", [](History& x) { x.ledger[100].created_at = 8'000'000'000LL; }},
      {"a record deleted with its entries",
       [](History& x) {
         // A copy is needed: the ledger is searched by this id after the record itself has been
         // erased.
         const std::string id = x.events[77].id;
         x.events.erase_at(events_with_id(x.events, id));
         x.ledger.erase_at(rewards_of_record(x.ledger, id));
       }},
      {"a back-fill inserted early",
       [](History& x) {
         // evt_10 is already held at index 10, so after the first such insert its positions are 3
         // and 11, and the first of them must be the one found.
         x.events.insert(x.events.cbegin() + 3,
                         CareEvent{.id = "evt_10", .types = {M}, .confirmed_by_user = true, .start_time = 1});
       }},
      {"the whole list rewritten", [](History& x) { x.events.edit().pop_back(); }},
  };
  // The history starts with 302 records and a round takes away at most one, so index 77 stays in
  // range through the 40 rounds.
  for (int round = 0; round < 40; ++round) {
    const auto& [what, write] = writes[random() % writes.size()];
    SCOPED_TRACE(std::string(what) + ", round " + std::to_string(round));
    write(h);
    expect_walk(h);
  }
}

// The free form as the plain search finds it: the base itself (1), else
// "_2", "_3"... one at a time until neither the form nor the prefix and the
// form is held.
uint64_t walked_first_free(const std::vector<CareEvent>& events, const std::string& base,
                           const std::string& prefix) {
  // The lookup gives an optional position, so a match at position 0 still counts as held. An id is
  // also taken when just its prefixed form is stored.
  const auto held = [&](const std::string& id) {
    return walked_index(events, id) || (!prefix.empty() && walked_index(events, prefix + id));
  };
  if (!held(base)) return 1;
  // With b, b_2, cloud_b_3, cloud_b_4 and b_5 stored and the prefix cloud_, 2 to 5 are held in
  // turn and the answer is 6; without the prefix it stops at 3.
  uint64_t n = 2;
  while (held(base + "_" + std::to_string(n))) ++n;
  return n;
}

// Which ids are forms of a base and which are not: only "_" and a number
// from 2 written as std::to_string writes it, directly after the base; the
// answer prefix counts only when asked about. The base is held in every
// case but the first few, which say when the base itself is free (1).
TEST(IdForms, TheFirstFreeFormOfABase) {
  // The largest uint64_t. A form with this number is valid but far from the run that starts at 2,
  // so it must not move the answer; one more no longer fits the type.
  constexpr const char* kMax = "18446744073709551615";
  struct Case {
    const char* name;
    std::vector<std::string> stored;
    std::string base;
    std::string prefix;
    uint64_t first_free;
    // When false, the base can still be taken through its answer: with cloud_b and b_2 stored and
    // the prefix cloud_, b is held by cloud_b, b_2 by itself, and the result is 3.
    bool base_held = true;
  };
  // Each row is a full list, so a wrong reading of one id changes the number. b_02 does not take
  // b_2, because 2 is written "2", and b_5_2 belongs to b_5, because "5_2" is not a number.
  const Case cases[] = {
      {"nothing stored", {}, "b", "", 1, false},
      {"only forms of it", {"b_2", "b_3"}, "b", "", 1, false},
      {"a longer id", {"bb"}, "b", "", 1, false},
      {"its answer, not asked about", {"cloud_b"}, "b", "", 1, false},
      {"its answer, asked about", {"cloud_b", "b_2"}, "b", "cloud_", 3, false},
      {"held", {}, "b", "", 2},
      {"its second form", {"b_2"}, "b", "", 3},
      {"a run of forms, out of order, one twice", {"b_4", "b_2", "b_5", "b_3", "b_4"}, "b", "", 6},
      {"a gap", {"b_2", "b_3", "b_5"}, "b", "", 4},
      {"no second form", {"b_3", "b_4"}, "b", "", 2},
      {"not forms of it", {"b_1", "b_02", "b_+2", "b_2x", "b_ 2", "b__2", "bb_2", "b_x_2", "x_b_2"}, "b", "", 2},
      {"a form of a form", {"b_5_2"}, "b_5", "", 3},
      {"a form of a form is not a form of the base", {"b_5_2"}, "b", "", 2},
      {"the empty base", {"_2", "_3"}, "", "", 4},
      {"at the integer's limit", {"b_2", std::string("b_") + kMax}, "b", "", 3},
      {"past the integer's limit", {"b_2", "b_18446744073709551616", "b_99999999999999999999"}, "b", "", 3},
      {"an answer, not asked about", {"cloud_b_2"}, "b", "", 2},
      {"an answer, asked about", {"cloud_b_2"}, "b", "cloud_", 3},
      {"own and answered forms together", {"b_2", "cloud_b_3", "b_5", "cloud_b_4"}, "b", "cloud_", 6},
      {"the same without answers", {"b_2", "cloud_b_3", "b_5", "cloud_b_4"}, "b", "", 3},
      {"an answer under another prefix", {"other_b_2"}, "b", "cloud_", 2},
      {"an answer's own forms", {"cloud_b_2"}, "cloud_b", "", 3},
      {"the prefix without a base", {"cloud__2"}, "", "cloud_", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrackedList<CareEvent> events;
    if (c.base_held) events.push_back(CareEvent{.id = c.base});
    for (const std::string& id : c.stored) events.push_back(CareEvent{.id = id});
    EXPECT_EQ(free_id_form(events, c.base, c.prefix), c.first_free);
    // Holds the walk to the written-out number as well, since the random test below relies on it
    // as its reference.
    EXPECT_EQ(walked_first_free(events.items(), c.base, c.prefix), c.first_free) << "the walk agrees";
  }
}

// A hundred thousand forms held: the first free one is past them all, and
// the forms follow the writes that take some back.
TEST(IdForms, ManyFormsHeld) {
  // The base itself ends in an underscore and digits, so its forms have two such endings, as in
  // prompt_1700000000000_2.
  const std::string base = "prompt_1700000000000";
  TrackedList<CareEvent> events;
  events.push_back(CareEvent{.id = base});
  events.push_back(CareEvent{.id = "cloud_" + base});
  // Counting down means the run from 2 is not joined up until the last append. It also fixes the
  // positions: after the two records above, form n stands at 2 + (100'000 - n), so 50'000 is at
  // 50'002.
  for (uint64_t n = 100'000; n >= 2; --n) events.push_back(CareEvent{.id = base + "_" + std::to_string(n)});
  EXPECT_EQ(free_id_form(events, base, "cloud_"), 100'001u);
  events.erase(events.cbegin() + 2 + (100'000 - 50'000));  // base_50000
  EXPECT_EQ(free_id_form(events, base, "cloud_"), 50'000u);
  events.push_back(CareEvent{.id = "cloud_" + base + "_50000"});
  EXPECT_EQ(free_id_form(events, base, "cloud_"), 100'001u) << "taken again by an answer";
  EXPECT_EQ(free_id_form(events, base, ""), 50'000u) << "which only counts when asked about";
}

// One generator picks the writes, the places and the ids, so an extra draw anywhere changes the
// rounds that follow it.
struct IdHistory {
  TrackedList<CareEvent> events;
  std::mt19937 random{11};

  // Few bases and small numbers, so writes keep landing on held forms, ids
  // held twice and answers to them.
  std::string any_id() {
    const char* bases[] = {"a", "b", "a_2", "cloud_a", "cloud_b"};
    const std::string base = bases[random() % std::size(bases)];
    // 0 and 1 give the bare base, the rest the forms 2 to 8. "a" with 2 and the bare base "a_2"
    // are the same id, and "cloud_a" with 3 is the answer to a_3.
    const uint64_t n = random() % 9;
    return n < 2 ? base : base + "_" + std::to_string(n);
  }
  // The 0 for an empty list avoids a modulo by zero but is no valid index, so writes that read a
  // record at this place need a list that is not empty.
  size_t any_place() { return events.empty() ? 0 : random() % events.size(); }
};

void expect_walk(IdHistory& h) {
  // any_id does not produce "c" or an answer to it, so that base must stay free and give 1
  // throughout.
  for (const std::string base : {"a", "b", "a_2", "cloud_a", "c"}) {
    for (const std::string prefix : {"", "cloud_"}) {
      SCOPED_TRACE("base \"" + base + "\", prefix \"" + prefix + "\"");
      EXPECT_EQ(free_id_form(h.events, base, prefix), walked_first_free(h.events.items(), base, prefix));
    }
  }
}

// After every kind of write a history sees, and the index made ahead in
// slices between them, each first free form is the walk's.
TEST(IdForms, AnswersAsAWalkAfterEveryKindOfWrite) {
  IdHistory h;
  // any_id can make 39 different ids, so 200 records are sure to hold some of them more than once.
  // Erasing one copy must then leave the form taken.
  for (int i = 0; i < 200; ++i) h.events.push_back(CareEvent{.id = h.any_id()});
  expect_walk(h);

  const std::vector<std::pair<const char*, std::function<void(IdHistory&)>>> writes = {
      {"appended", [](IdHistory& x) { x.events.push_back(CareEvent{.id = x.any_id()}); }},
      {"inserted in the middle",
       [](IdHistory& x) {
         const size_t at = x.any_place();
         x.events.insert(x.events.cbegin() + static_cast<std::ptrdiff_t>(at), CareEvent{.id = x.any_id()});
       }},
      {"an id rewritten", [](IdHistory& x) { x.events[x.any_place()].id = x.any_id(); }},
      {"an id rewritten twice",
       [](IdHistory& x) {
         // Both writes hit the same record with no question asked in between, so the id from the
         // first must not remain counted once the second replaces it.
         const size_t at = x.any_place();
         x.events[at].id = x.any_id();
         x.events[at].id = x.any_id();
       }},
      {"a stretch erased",
       [](IdHistory& x) {
         const size_t at = x.any_place();
         // Takes out one to five records, cut short at the end of the list: from place 198 of 200
         // with a draw of 4, the end would be 203 and becomes 200, so two go.
         const size_t end = std::min(x.events.size(), at + 1 + x.random() % 5);
         x.events.erase(x.events.cbegin() + static_cast<std::ptrdiff_t>(at),
                        x.events.cbegin() + static_cast<std::ptrdiff_t>(end));
       }},
      {"every record of an id erased",
       [](IdHistory& x) { x.events.erase_at(events_with_id(x.events, x.events[x.any_place()].id)); }},
      {"inserted, then rewritten, then erased before it",
       [](IdHistory& x) {
         // The new record is rewritten at 5, then slides to 4 when an earlier one goes, so its
         // changed id has to follow the shift.
         x.events.insert(x.events.cbegin() + 5, CareEvent{.id = x.any_id()});
         x.events[5].id = x.any_id();
         x.events.erase(x.events.cbegin() + 2);
       }},
      {"many inserted at once",
       [](IdHistory& x) {
         // Puts 2'000 records in at 10 and takes 1'980 of them out again, which leaves the last 20
         // at 10 to 29. Records behind them move far and most of the way back without a question
         // in between.
         std::vector<CareEvent> more(2'000);
         for (CareEvent& e : more) e.id = x.any_id();
         x.events.insert(x.events.cbegin() + 10, more.begin(), more.end());
         x.events.erase(x.events.cbegin() + 10, x.events.cbegin() + 1'990);
       }},
      {"the whole list rewritten", [](IdHistory& x) { x.events.edit().back().id = x.any_id(); }},
      {"made ahead in slices, written in between",
       [](IdHistory& x) {
         (void)make_event_index(x.events, 7);
         // The append falls between two calls, so the later slices have to go on with a list that
         // has changed since the first.
         x.events.push_back(CareEvent{.id = x.any_id()});
         // The limit of 1'000 calls ends the loop even if `done` does not come.
         for (int slice = 0; slice < 1'000 && !make_event_index(x.events, 7).done; ++slice) {
         }
       }},
  };
  for (int round = 0; round < 300; ++round) {
    const auto& [what, write] = writes[h.random() % writes.size()];
    SCOPED_TRACE(std::string(what) + ", round " + std::to_string(round));
    write(h);
    // The writes use fixed places up to 10 and read the last record, so the list is topped up
    // before it gets too short. Erasing the records of one id can take many at once.
    if (h.events.size() < 20) {
      for (int i = 0; i < 50; ++i) h.events.push_back(CareEvent{.id = h.any_id()});
    }
    expect_walk(h);
    // Stops at the first round that differs, because later rounds build on the same lists and
    // would mostly repeat the failure.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace vemora
