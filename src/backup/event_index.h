#pragma once
// The positions of events by id, so that comparing a backup with the local
// history looks each id up once instead of walking the whole list for it.

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/care_events.h"

namespace vemora {

class EventIndex {
 public:
  // Keeps views of the ids: `events` must outlive the index unchanged.
  explicit EventIndex(const std::vector<CareEvent>& events) {
    positions_.reserve(events.size());
    for (size_t i = 0; i < events.size(); ++i) positions_[events[i].id].push_back(i);
  }
  // The positions of the events with this id, in list order; null for none.
  const std::vector<size_t>* find(std::string_view id) const {
    auto it = positions_.find(id);
    return it == positions_.end() ? nullptr : &it->second;
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string_view, std::vector<size_t>, Hash, std::equal_to<>> positions_;
};

}  // namespace vemora
