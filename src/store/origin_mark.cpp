/*
 * Marks unmarked history as this computer's own, events before ledger, because a reward is marked
 * only when its record was marked in the same run.
 */
#include "store/origin_mark.h"

#include <unordered_set>

namespace vemora {

void mark_own_items(StoreData& data, const std::string& tag) {
  const TrackedList<ActivitySegment>& segments = data.segments;
  for (size_t i = 0; i < segments.size(); ++i) {
    const ActivitySegment& s = segments[i];
    if (s.held_from || maker_of(s)) continue;
    data.segments[i].maker = tag;
  }

  // Views into the ids held by `data.events`, so that list must not be resized while the ledger is
  // walked.
  std::unordered_set<std::string_view> own_events;
  const TrackedList<CareEvent>& events = data.events;
  for (size_t i = 0; i < events.size(); ++i) {
    const CareEvent& e = events[i];
    if (e.source == EventSource::Import || maker_of(e)) continue;
    CareEvent& marked = data.events[i];
    marked.maker = tag;
    for (Revision& r : marked.revisions) {
      if (!r.maker) r.maker = tag;
    }
    own_events.insert(e.id);
  }

  const TrackedList<RewardEntry>& ledger = data.ledger;
  for (size_t i = 0; i < ledger.size(); ++i) {
    const RewardEntry& entry = ledger[i];
    if (maker_of(entry)) continue;
    const std::string_view source = entry.source_event_id;
    // "e1:water" gives "e1"; without a colon, find returns npos and the whole text is the id.
    const std::string_view event_id = source.substr(0, source.find(':'));
    if (own_events.contains(event_id)) data.ledger[i].maker = tag;
  }
}

}  // namespace vemora
