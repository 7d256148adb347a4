#include "backup/copy_meet.h"

#include <algorithm>
#include <tuple>
#include <vector>

namespace vemora {

namespace {

bool same_revision(const Revision& a, const Revision& b) {
  return std::tie(a.at, a.types, a.start_time, a.end_time) == std::tie(b.at, b.types, b.start_time, b.end_time) &&
         maker_of(a) == maker_of(b);
}

// A revision of `a` made by a computer other than the record's maker that
// `b` does not hold.
bool revised_elsewhere_only_in(const CareEvent& a, const CareEvent& b, std::string_view maker) {
  return std::ranges::any_of(a.revisions, [&](const Revision& r) {
    const std::optional<std::string_view> by = maker_of(r);
    if (!by || *by == maker) return false;
    return std::ranges::none_of(b.revisions, [&](const Revision& s) { return same_revision(r, s); });
  });
}

// A record with the marks and the import's own "import" (for the maker's
// "user") left out: what the user or the program recorded.
CareEvent as_recorded(const CareEvent& event) {
  CareEvent recorded = event;
  if (recorded.source == EventSource::Import) recorded.source = EventSource::User;
  recorded.maker.reset();
  recorded.version = 0;
  for (Revision& r : recorded.revisions) {
    r.maker.reset();
    r.version = 0;
  }
  return recorded;
}

bool same_record(const CareEvent& a, const CareEvent& b) { return a == b || as_recorded(a) == as_recorded(b); }

}  // namespace

CopyMeet meet_care_event(const CareEvent& stored, const CareEvent& incoming, const CopyOrigins& origins) {
  std::optional<std::string_view> stored_maker = maker_of(stored);
  // A copy an import stored before marks were kept is its maker's, whom the
  // backup's copy names.
  if (!stored_maker && stored.source == EventSource::Import) {
    const std::optional<std::string_view> maker = incoming_maker(incoming, origins);
    if (maker && (!origins.own_tag || *maker != *origins.own_tag)) stored_maker = maker;
  }
  if (const std::optional<CopyMeet> order = version_order(stored_maker, stored, incoming, origins)) {
    if (*order == CopyMeet::Older) return CopyMeet::Older;
    if (!revised_elsewhere_only_in(stored, incoming, *stored_maker) &&
        !revised_elsewhere_only_in(incoming, stored, *stored_maker)) {
      return CopyMeet::Newer;
    }
  }
  return same_record(stored, incoming) ? CopyMeet::Same : CopyMeet::Differs;
}

}  // namespace vemora
