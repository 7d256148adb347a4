#include "base/json/node.h"

#include <algorithm>
#include <string_view>

namespace vemora::json {

std::vector<const Member*> value_view(const Node& object) {
  std::vector<const Member*> view;
  view.reserve(object.members.size());
  for (const Member& member : object.members) view.push_back(&member);
  // string_view compares through char_traits<char>, which orders bytes as
  // unsigned: "é" (0xC3 0xA9) sorts after "z", as in any byte-wise order.
  // The sort is stable, so repeated keys stay in document order and the last
  // of each run is the one a parsed value keeps.
  std::ranges::stable_sort(view, [](const Member* a, const Member* b) {
    return std::string_view(a->key) < std::string_view(b->key);
  });
  auto kept = view.begin();
  for (auto it = view.begin(); it != view.end(); ++it) {
    const auto next = std::next(it);
    if (next != view.end() && (*next)->key == (*it)->key) continue;
    *kept++ = *it;
  }
  view.erase(kept, view.end());
  return view;
}

const Member* find_member(const Node& object, std::string_view key) {
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
    if (it->key == key) return &*it;
  }
  return nullptr;
}

}  // namespace vemora::json
