#pragma once
// How a backup's copy of an item meets the copy stored here under its id,
// read from the origin mark both carry (store/origin_mark.h): of two copies
// by one maker, the higher version is the maker's later word, whoever
// brought it, and the lower takes nothing back; what this computer made
// stays as it made it. Copies whose makers are not known to be one (items
// kept before the mark, ids of the older form) are told apart by their
// content, as before.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/care_events.h"
#include "store/origin_mark.h"

namespace vemora {

// The two computers an import stands between: this one, whose items are
// never replaced, and the one that wrote the backup, the maker of any copy
// in it that names none.
struct CopyOrigins {
  std::optional<std::string> own_tag;
  std::optional<std::string> backup_tag;
};

enum class CopyMeet : uint8_t {
  Same,     // one record: nothing to take, nothing to ask
  Older,    // the maker's earlier word, or a copy of this computer's own: the stored one stays, unasked
  Newer,    // the maker's later word: it replaces the stored copy, unasked
  Differs,  // two versions of one record: the user chooses
};

// The maker of a backup's copy as it will be stored.
template <OriginMarked Item>
std::optional<std::string_view> incoming_maker(const Item& item, const CopyOrigins& origins) {
  if (std::optional<std::string_view> maker = maker_of(item)) return maker;
  if (origins.backup_tag && is_maker_tag(*origins.backup_tag)) return std::string_view(*origins.backup_tag);
  return std::nullopt;
}

// Where both copies are one maker's with different versions: Older or
// Newer; none where the versions do not tell (no common maker known, or
// one version). A later version of this computer's own item is Older all
// the same: nothing replaces what this computer made.
template <OriginMarked Item>
std::optional<CopyMeet> version_order(std::optional<std::string_view> stored_maker, const Item& stored,
                                      const Item& incoming, const CopyOrigins& origins) {
  const std::optional<std::string_view> maker = incoming_maker(incoming, origins);
  if (!stored_maker || !maker || *stored_maker != *maker || stored.version == incoming.version) return std::nullopt;
  if (incoming.version < stored.version) return CopyMeet::Older;
  if (origins.own_tag && *maker == *origins.own_tag) return CopyMeet::Older;
  return CopyMeet::Newer;
}

// The stored care record `stored` and the backup's `incoming` of one id. A
// difference only in what an import sets here (`source` "import" for the
// maker's "user") or in the marks is none. A maker's later version is
// Newer unless one copy holds a revision another computer made that the
// other lacks: an edit the maker never saw, which the user decides on.
CopyMeet meet_care_event(const CareEvent& stored, const CareEvent& incoming, const CopyOrigins& origins);

}  // namespace vemora
