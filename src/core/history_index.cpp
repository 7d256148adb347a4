#include "core/history_index.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/list_blocks.h"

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

}  // namespace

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
  return make_kept_blocks<EventBlock>(events, elements);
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
