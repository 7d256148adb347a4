#pragma once
// Where a stored item came from and how far its maker has taken it. Every
// activity segment, care record, revision and reward entry carries the tag
// of the computer that made it ("maker", store/maker_tag.h) and that
// computer's count of its changes to it ("version"): a counter, never a
// time, since the clocks of two computers disagree and a time service moves
// them. A merge reads the two: of the copies of one id by one maker, the
// higher version is that maker's later word, whoever brings it; a lower one
// takes nothing back; and what this computer made is never replaced by a
// backup's copy.
//
// Items stored before the mark was kept have none. Their maker is then the
// tag their id carries, if any; an id of the older form names nobody.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/maker_tag.h"
#include "store/store_data.h"

namespace vemora {

template <class Item>
concept OriginMarked = requires(Item& item) {
  { item.maker } -> std::same_as<std::optional<std::string>&>;
  { item.version } -> std::same_as<uint64_t&>;
};

// The tag an item's id carries: a reward entry's id ("{eventId}:{type}:
// {kind}") carries its record's.
inline std::optional<std::string_view> maker_tag_of_item_id(std::string_view id) {
  return maker_tag_of(id.substr(0, id.find(':')));
}

// The computer `item` is from: its mark, else the tag its id carries; none
// for an unmarked item of the older id form (and an unmarked revision).
template <OriginMarked Item>
std::optional<std::string_view> maker_of(const Item& item) {
  if (item.maker) return std::string_view(*item.maker);
  if constexpr (requires { item.id; }) {
    return maker_tag_of_item_id(item.id);
  } else {
    return std::nullopt;
  }
}

// Whether this computer, whose tag is `own_tag`, made `item`.
template <OriginMarked Item>
bool made_by(const Item& item, const std::optional<std::string>& own_tag) {
  const std::optional<std::string_view> maker = maker_of(item);
  return own_tag && maker && *maker == *own_tag;
}

// `item` as this computer makes it now: marked with this store's tag (none
// on a store not yet started, as the unit tests make), no change counted.
template <OriginMarked Item>
Item& made_here(Item& item, const std::optional<std::string>& own_tag) {
  item.maker = own_tag;
  item.version = 0;
  return item;
}

// Counts a change this computer made to `item` (a revision, a move by a
// clock step, a segment's end written) when the item is its own; another
// computer's item keeps its maker's count. An own item stored unmarked (its
// id carries the tag) takes its mark with the change. Returns whether it
// counted.
template <OriginMarked Item>
bool count_own_change(Item& item, const std::optional<std::string>& own_tag) {
  if (!made_by(item, own_tag)) return false;
  item.maker = own_tag;
  ++item.version;
  return true;
}

// Keeps what `event` read before this computer changes it: a revision
// stamped `now`, made here, and the change counted.
inline void record_revision(CareEvent& event, int64_t now, const std::optional<std::string>& own_tag) {
  event.revisions.push_back(Revision{.at = now,
                                     .types = event.types,
                                     .start_time = event.start_time,
                                     .end_time = event.end_time,
                                     .maker = own_tag});
  count_own_change(event, own_tag);
}

// A backup's copy as it is stored here: it keeps its maker, from its mark,
// else from its id's tag, else the tag of the computer that wrote the backup.
template <OriginMarked Item>
void keep_backup_maker(Item& item, const std::optional<std::string>& backup_tag) {
  if (item.maker) return;
  if (const std::optional<std::string_view> tag = maker_of(item)) {
    item.maker = std::string(*tag);
  } else if (backup_tag && is_maker_tag(*backup_tag)) {
    item.maker = backup_tag;
  }
}

// The first start that makes a store's tag finds the store's history of the
// build before: the segments and records this computer made carry no mark
// and ids of the older form. Marks them, their revisions and their rewards
// with `tag`; what an import brought (a record with source "import", a held
// segment) and what already names a maker stay as they are.
void mark_own_items(StoreData& data, const std::string& tag);

}  // namespace vemora
