#include "core/history_index.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "base/list_blocks.h"
#include "store/maker_tag.h"

namespace vemora {
namespace {

using TypeTimes = std::array<std::optional<int64_t>, kCareTypes.size()>;

void keep_latest(std::optional<int64_t>& latest, int64_t at) {
  if (!latest || at > *latest) latest = at;
}

bool has_type(const CareEvent& event, CareType type) {
  return std::find(event.types.begin(), event.types.end(), type) != event.types.end();
}

bool confirmed_of(const CareEvent& event, CareType type) { return event.confirmed_by_user && has_type(event, type); }

// A block of care records: the ids it holds, and per type the latest moment
// and the latest start of its confirmed records.
struct EventBlock {
  BlockKeys ids;
  TypeTimes latest_confirmed;
  TypeTimes latest_start;

  static EventBlock of(const std::vector<CareEvent>& items, size_t begin, size_t end) {
    EventBlock block;
    for (size_t i = begin; i < end; ++i) {
      const CareEvent& event = items[i];
      block.ids.add(event.id);
      if (!event.confirmed_by_user) continue;
      for (CareType type : kCareTypes) {
        if (has_type(event, type)) {
          keep_latest(block.latest_confirmed[static_cast<size_t>(type)], std::max(event.start_time, event.end_time));
          keep_latest(block.latest_start[static_cast<size_t>(type)], event.start_time);
        }
      }
    }
    return block;
  }
};

// A block of ledger entries: every record id its sources may begin with
// (each stretch of a source before one of its colons), and per type the
// newest createdAt of its entries.
struct LedgerBlock {
  BlockKeys records;
  TypeTimes newest;

  static LedgerBlock of(const std::vector<RewardEntry>& items, size_t begin, size_t end) {
    LedgerBlock block;
    for (size_t i = begin; i < end; ++i) {
      const std::string_view source = items[i].source_event_id;
      for (size_t colon = source.find(':'); colon != std::string_view::npos; colon = source.find(':', colon + 1)) {
        block.records.add(source.substr(0, colon));
      }
      if (const std::optional<CareType> type = reward_source_type(source)) {
        keep_latest(block.newest[static_cast<size_t>(*type)], items[i].created_at);
      }
    }
    return block;
  }
};

// Calls visit(blocks) with the list's blocks of kind B (made by B::of)
// brought up to `list`: one summary of each kind for the process.
template <class B, class T>
ListSummary<T, B>& kept_summary() {
  static ListSummary<T, B> kept;
  return kept;
}

template <class B, class T, class Visit>
auto with_kept_blocks(const TrackedList<T>& list, Visit visit) {
  return kept_summary<B, T>().with_blocks(list, &B::of, visit);
}

template <class B, class T>
IndexMade make_kept_blocks(const TrackedList<T>& list, size_t elements) {
  const auto made = kept_summary<B, T>().make_some(list, &B::of, elements);
  return IndexMade{.elements = made.elements, .done = made.done};
}

// Calls look(i) for each element of the blocks that may hold `key`, in list
// order.
template <class Blocks, class Keys, class Look>
void look_where_held(const Blocks& blocks, Keys keys, std::string_view key, Look look) {
  size_t begin = 0;
  for (const auto& block : blocks) {
    if ((block.value.*keys).may_hold(key)) {
      for (size_t i = begin; i < begin + block.count; ++i) {
        look(i);
      }
    }
    begin += block.count;
  }
}

bool from_record(std::string_view source, std::string_view event_id) {
  return source.size() > event_id.size() && source.starts_with(event_id) && source[event_id.size()] == ':';
}

// Numbers held, as runs of consecutive ones: a base held with every
// suffix from 2 to 100,001 is one run, and its first free number is read
// off the first run.
class HeldNumbers {
 public:
  bool empty() const { return runs_.empty(); }

  bool holds(uint64_t n) const {
    const auto it = run_from(n);
    return it != runs_.end() && it->first <= n;
  }

  // False when `n` was held already.
  bool add(uint64_t n) {
    const auto it = run_from(n);
    if (it != runs_.end() && it->first <= n) return false;
    // A run before ends below n and one from `it` starts above it, so
    // neither n - 1 nor n + 1 below can wrap.
    const bool joins_before = it != runs_.begin() && std::prev(it)->second == n - 1;
    const bool joins_after = it != runs_.end() && it->first == n + 1;
    if (joins_before && joins_after) {
      std::prev(it)->second = it->second;
      runs_.erase(it);
    } else if (joins_before) {
      std::prev(it)->second = n;
    } else if (joins_after) {
      it->first = n;
    } else {
      runs_.insert(it, {n, n});
    }
    return true;
  }

  void remove(uint64_t n) {
    const auto it = run_from(n);
    if (it == runs_.end() || it->first > n) return;
    if (it->first == it->second) {
      runs_.erase(it);
    } else if (it->first == n) {
      ++it->first;
    } else if (it->second == n) {
      --it->second;
    } else {
      const uint64_t last = it->second;
      it->second = n - 1;
      runs_.insert(std::next(it), {n + 1, last});
    }
  }

  // The first number from 2 not held.
  std::optional<uint64_t> first_free() const {
    if (runs_.empty() || runs_.front().first > 2) return 2;
    if (runs_.front().second == std::numeric_limits<uint64_t>::max()) return std::nullopt;
    return runs_.front().second + 1;
  }

 private:
  using Runs = std::vector<std::pair<uint64_t, uint64_t>>;  // [first, last], ascending, a gap apart
  Runs::iterator run_from(uint64_t n) {
    return std::ranges::partition_point(runs_, [n](const auto& run) { return run.second < n; });
  }
  Runs::const_iterator run_from(uint64_t n) const {
    return std::ranges::partition_point(runs_, [n](const auto& run) { return run.second < n; });
  }

  Runs runs_;
};


uint64_t base_key(std::string_view base) { return std::hash<std::string_view>{}(base); }

// The numbers held after each base by the ids of the care history: those
// of the ids themselves, and, for the answer prefix last asked about, those
// of the ids that are the prefix followed by a form of the base. Kept for
// the process, for the last list asked about, and brought up to it through
// the list's log of writes: the form each element gave is kept by place, so
// an element set or erased takes back exactly what it gave. A base is kept
// by its hash: two bases of one hash share their numbers, so a form found
// free is free for both, if not always the first.
class IdForms {
 public:
  std::optional<uint64_t> first_free(const TrackedList<CareEvent>& events, std::string_view base,
                                     std::string_view answer_prefix) {
    std::lock_guard lock(mutex_);
    if (!answer_prefix.empty() && answer_prefix != prefix_) {
      prefix_ = answer_prefix;
      stamp_.reset();
      making_stamp_.reset();
    }
    bring_up(events);
    const bool base_held =
        ids_.contains(base_key(base)) || (!answer_prefix.empty() && ids_.contains(base_key(std::string(answer_prefix) + std::string(base))));
    if (!base_held) return 1;
    const auto it = held_.find(base_key(base));
    if (it == held_.end()) return 2;
    const Held& held = it->second;
    return (!answer_prefix.empty() && held.answers ? held.answers->either : held.own).first_free();
  }

  // Reads up to `elements` more elements of a whole making for `events`
  // (for the warm-up, a slice at a time); the numbers are put in place once
  // every element is read. Says how many it read and whether the index is
  // made for the list.
  IndexMade make_some(const TrackedList<CareEvent>& events, size_t elements) {
    std::lock_guard lock(mutex_);
    return make_some_unlocked(events, elements);
  }

 private:
  // What one element gave: its number (none, or an element still to read),
  // the base it gave it to, and the base it gave it to as an answer.
  static constexpr uint64_t kNone = 0;
  struct Place {
    bool unread = false;
    uint64_t whole = 0;  // the id's own key
    uint64_t n = kNone;
    uint64_t own = 0;
    uint64_t answered = 0;
    bool is_answer = false;
  };
  // Few bases have answers: theirs are kept apart, and only while any is
  // held.
  struct Answers {
    HeldNumbers answered;
    HeldNumbers either;  // own and answered together
  };
  struct Held {
    HeldNumbers own;
    std::unique_ptr<Answers> answers;
  };

  Place place_of(std::string_view id) const {
    Place place;
    place.whole = base_key(id);
    const std::optional<IdForm> form = id_form(id);
    if (!form) return place;
    place.n = form->n;
    place.own = base_key(form->base);
    if (!prefix_.empty() && id.starts_with(prefix_)) {
      // Taking a prefix off the front leaves the suffix as it was, or none.
      if (const std::optional<IdForm> answer = id_form(id.substr(prefix_.size()))) {
        place.answered = base_key(answer->base);
        place.is_answer = true;
      }
    }
    return place;
  }

  void bring_up(const TrackedList<CareEvent>& events) {
    if (stamp_ == events.stamp()) return;
    if (!stamp_ || !follow(events)) {
      stamp_.reset();
      (void)make_some_unlocked(events, events.size());
    }
  }

  IndexMade make_some_unlocked(const TrackedList<CareEvent>& events, size_t elements) {
    if (stamp_ == events.stamp()) return IndexMade{.elements = 0, .done = true};
    if (making_stamp_ != events.stamp()) {
      // The places are read anew: what was kept no longer stands for a list.
      stamp_.reset();
      making_stamp_ = events.stamp();
      forms_.assign(events.size(), Place{});
      read_ = 0;
    }
    const size_t left = events.size() - read_;
    const size_t end = read_ + std::min(left, std::max<size_t>(elements, 1));
    for (size_t i = read_; i < end; ++i) forms_[i] = place_of(events[i].id);
    IndexMade made{.elements = end - read_, .done = false};
    read_ = end;
    if (read_ == events.size()) {
      put_in_place(events.stamp());
      made.done = true;
    }
    return made;
  }

  // The numbers of every place read, added base by base in ascending order
  // so each lands at the end of its runs.
  void put_in_place(uint64_t stamp) {
    held_.clear();
    extra_.clear();
    struct Given {
      uint64_t base;
      uint64_t n;
      bool answer;
      auto operator<=>(const Given&) const = default;
    };
    std::vector<Given> given;
    given.reserve(forms_.size());
    ids_.clear();
    for (const Place& place : forms_) {
      ++ids_[place.whole];
      if (place.n == kNone) continue;
      given.push_back({place.own, place.n, false});
      if (place.is_answer) given.push_back({place.answered, place.n, true});
    }
    std::ranges::sort(given);
    for (const Given& g : given) add(g.base, g.n, g.answer);
    stamp_ = stamp;
    making_stamp_.reset();
  }

  // Follows the list's writes since the stamp kept; false when they cannot
  // be followed (not logged so far back, a write of the whole list), and the
  // caller makes everything again.
  bool follow(const TrackedList<CareEvent>& events) {
    const std::optional<std::span<const ListChange>> changes = events.changes_since(*stamp_);
    if (!changes) return false;
    std::vector<size_t> unread;
    for (const ListChange& change : *changes) {
      const size_t end = change.at + change.count;
      switch (change.kind) {
        case ListChange::Kind::Whole: return false;
        case ListChange::Kind::Set:
          if (end > forms_.size()) return false;
          for (size_t i = change.at; i < end; ++i) {
            take_back(forms_[i]);
            forms_[i] = Place{.unread = true};
            unread.push_back(i);
          }
          break;
        case ListChange::Kind::Insert:
          if (change.at > forms_.size()) return false;
          for (size_t& at : unread) {
            if (at >= change.at) at += change.count;
          }
          forms_.insert(forms_.begin() + static_cast<std::ptrdiff_t>(change.at), change.count, Place{.unread = true});
          for (size_t i = change.at; i < end; ++i) unread.push_back(i);
          break;
        case ListChange::Kind::Erase:
          if (end > forms_.size()) return false;
          for (size_t i = change.at; i < end; ++i) take_back(forms_[i]);
          forms_.erase(forms_.begin() + static_cast<std::ptrdiff_t>(change.at),
                       forms_.begin() + static_cast<std::ptrdiff_t>(end));
          std::erase_if(unread, [&](size_t at) { return at >= change.at && at < end; });
          for (size_t& at : unread) {
            if (at >= end) at -= change.count;
          }
          break;
      }
      // Many elements written at once (a merge, an import) are added in
      // order by a whole making instead of one by one.
      if (unread.size() > kMostFollowed) return false;
    }
    if (forms_.size() != events.size()) return false;
    for (const size_t at : unread) {
      Place& place = forms_[at];
      if (!place.unread) continue;  // written twice, read once
      place = place_of(events[at].id);
      ++ids_[place.whole];
      if (place.n == kNone) continue;
      add(place.own, place.n, false);
      if (place.is_answer) add(place.answered, place.n, true);
    }
    stamp_ = events.stamp();
    return true;
  }

  void take_back(const Place& place) {
    if (place.unread) return;
    if (const auto it = ids_.find(place.whole); it != ids_.end() && --it->second == 0) ids_.erase(it);
    if (place.n == kNone) return;
    remove(place.own, place.n, false);
    if (place.is_answer) remove(place.answered, place.n, true);
  }

  void add(uint64_t base, uint64_t n, bool answer) {
    Held& held = held_[base];
    if (answer && !held.answers) held.answers = std::make_unique<Answers>(Answers{.either = held.own});
    if (!(answer ? held.answers->answered : held.own).add(n)) {
      ++extra_[{base, n, answer}];
      return;
    }
    if (held.answers) (void)held.answers->either.add(n);
  }

  void remove(uint64_t base, uint64_t n, bool answer) {
    if (const auto more = extra_.find({base, n, answer}); more != extra_.end()) {
      if (--more->second == 0) extra_.erase(more);
      return;
    }
    const auto it = held_.find(base);
    if (it == held_.end()) return;
    Held& held = it->second;
    if (answer && !held.answers) return;
    (answer ? held.answers->answered : held.own).remove(n);
    if (held.answers && held.answers->answered.empty()) {
      held.answers.reset();
    } else if (held.answers && !held.own.holds(n) && !held.answers->answered.holds(n)) {
      held.answers->either.remove(n);
    }
    if (held.own.empty() && !held.answers) held_.erase(it);
  }

  static constexpr size_t kMostFollowed = 1024;

  std::mutex mutex_;
  std::string prefix_;
  std::optional<uint64_t> stamp_;         // the list the numbers stand for
  std::optional<uint64_t> making_stamp_;  // the list a making under way reads
  size_t read_ = 0;
  std::vector<Place> forms_;  // by place in the list
  std::unordered_map<uint64_t, Held> held_;
  std::unordered_map<uint64_t, uint32_t> ids_;  // how many records hold each id
  // A number held by more than one id of a base (an id stored twice), less
  // one: only the last of them to go takes it out of the runs.
  std::map<std::tuple<uint64_t, uint64_t, bool>, uint32_t> extra_;
};

IdForms& id_forms() {
  static IdForms kept;
  return kept;
}

}  // namespace

uint64_t free_id_form(const TrackedList<CareEvent>& events, std::string_view base, std::string_view answer_prefix) {
  return id_forms().first_free(events, base, answer_prefix).value_or(0);
}

std::optional<CareType> reward_source_type(std::string_view source) {
  for (CareType type : kCareTypes) {
    const std::string_view word = care_type_word(type);
    if (source.size() > word.size() && source.ends_with(word) && source[source.size() - word.size() - 1] == ':') {
      return type;
    }
  }
  return std::nullopt;
}

std::vector<size_t> events_with_id(const TrackedList<CareEvent>& events, std::string_view id) {
  return with_kept_blocks<EventBlock>(events, [&](const auto& blocks) {
    std::vector<size_t> at;
    look_where_held(blocks, &EventBlock::ids, id, [&](size_t i) {
      if (events[i].id == id) at.push_back(i);
    });
    return at;
  });
}

std::optional<size_t> find_event_index(const TrackedList<CareEvent>& events, std::string_view id) {
  const std::vector<size_t> at = events_with_id(events, id);
  return at.empty() ? std::nullopt : std::optional<size_t>(at.front());
}

std::optional<int64_t> latest_confirmed_care(const TrackedList<CareEvent>& events, CareType type,
                                             int64_t not_after) {
  return with_kept_blocks<EventBlock>(events, [&](const auto& blocks) {
    std::optional<int64_t> latest;
    size_t begin = 0;
    for (const auto& block : blocks) {
      const std::optional<int64_t>& at = block.value.latest_confirmed[static_cast<size_t>(type)];
      if (at && *at <= not_after) {
        keep_latest(latest, *at);
      } else if (at) {
        // A record of the block lies past the bound: its own records decide.
        for (size_t i = begin; i < begin + block.count; ++i) {
          const CareEvent& event = events[i];
          if (confirmed_of(event, type) && event.start_time <= not_after) {
            keep_latest(latest, std::min(std::max(event.start_time, event.end_time), not_after));
          }
        }
      }
      begin += block.count;
    }
    return latest;
  });
}

std::vector<size_t> confirmed_care_since(const TrackedList<CareEvent>& events, CareType type, int64_t from) {
  return with_kept_blocks<EventBlock>(events, [&](const auto& blocks) {
    std::vector<size_t> since;
    size_t begin = 0;
    for (const auto& block : blocks) {
      const std::optional<int64_t>& start = block.value.latest_start[static_cast<size_t>(type)];
      if (start && *start >= from) {
        for (size_t i = begin; i < begin + block.count; ++i) {
          if (confirmed_of(events[i], type) && events[i].start_time >= from) since.push_back(i);
        }
      }
      begin += block.count;
    }
    return since;
  });
}

std::optional<int64_t> newest_reward_of_type(const TrackedList<RewardEntry>& ledger, CareType type,
                                             std::optional<std::string_view> exclude_event_id) {
  return with_kept_blocks<LedgerBlock>(ledger, [&](const auto& blocks) {
    std::optional<int64_t> newest;
    size_t begin = 0;
    for (const auto& block : blocks) {
      if (exclude_event_id && block.value.records.may_hold(*exclude_event_id)) {
        // The block may hold entries left out: its own entries decide.
        for (size_t i = begin; i < begin + block.count; ++i) {
          const RewardEntry& entry = ledger[i];
          if (reward_source_type(entry.source_event_id) == type &&
              !from_record(entry.source_event_id, *exclude_event_id)) {
            keep_latest(newest, entry.created_at);
          }
        }
      } else if (const std::optional<int64_t>& at = block.value.newest[static_cast<size_t>(type)]) {
        keep_latest(newest, *at);
      }
      begin += block.count;
    }
    return newest;
  });
}

std::vector<size_t> rewards_of_record(const TrackedList<RewardEntry>& ledger, std::string_view event_id) {
  return with_kept_blocks<LedgerBlock>(ledger, [&](const auto& blocks) {
    std::vector<size_t> at;
    look_where_held(blocks, &LedgerBlock::records, event_id, [&](size_t i) {
      if (from_record(ledger[i].source_event_id, event_id)) at.push_back(i);
    });
    return at;
  });
}

IndexMade make_event_index(const TrackedList<CareEvent>& events, size_t elements) {
  const IndexMade blocks = make_kept_blocks<EventBlock>(events, elements);
  if (!blocks.done) return blocks;
  // The id forms in slices of their own once the blocks are made.
  if (blocks.elements > 0) return IndexMade{.elements = blocks.elements, .done = false};
  return id_forms().make_some(events, elements);
}

IndexMade make_ledger_index(const TrackedList<RewardEntry>& ledger, size_t elements) {
  return make_kept_blocks<LedgerBlock>(ledger, elements);
}

bool has_reward_from(const TrackedList<RewardEntry>& ledger, std::string_view event_id, CareType type) {
  const std::string source = std::string(event_id) + ":" + std::string(care_type_word(type));
  const std::vector<size_t> own = rewards_of_record(ledger, event_id);
  return std::any_of(own.begin(), own.end(), [&](size_t at) { return ledger[at].source_event_id == source; });
}

}  // namespace vemora
