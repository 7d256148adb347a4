#pragma once
// The positions of events by id, so that comparing a backup with the local
// history looks each id up once instead of walking the whole list for it.

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backup/copy_meet.h"
#include "store/care_events.h"

namespace vemora {

class EventIndex {
 public:
  // Keeps views of the events: `events` must outlive the index unchanged.
  // `origins` tells the copies of one maker apart (backup/copy_meet.h).
  explicit EventIndex(const std::vector<CareEvent>& events, CopyOrigins origins = {})
      : events_(events), origins_(std::move(origins)) {
    positions_.reserve(events.size());
    for (size_t i = 0; i < events.size(); ++i) positions_[events[i].id].push_back(i);
  }

  // How an event of the other list meets this one: `known` when an event
  // here has its id; `differing`, the first of those it differs from
  // (CopyMeet::Differs), which makes the id a conflict: a maker's earlier or
  // later word is none. The same test for the preview and the commit, so
  // the commit never asks about an event the preview did not list.
  struct Match {
    bool known = false;
    const CareEvent* differing = nullptr;
  };
  Match match(const CareEvent& other) const {
    auto it = positions_.find(other.id);
    if (it == positions_.end()) return {};
    for (size_t i : it->second) {
      if (meet_care_event(events_[i], other, origins_) == CopyMeet::Differs) return {true, &events_[i]};
    }
    return {true, nullptr};
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  const std::vector<CareEvent>& events_;
  CopyOrigins origins_;
  std::unordered_map<std::string_view, std::vector<size_t>, Hash, std::equal_to<>> positions_;
};

}  // namespace vemora
