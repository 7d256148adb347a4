/*
 * Checks a requested id against the store's discoveries before writing anything, so a refused
 * request leaves the earlier choice in place.
 */
#include "receipts/display_item.h"

#include <algorithm>

namespace vemora {

std::expected<void, std::string> apply_display_item(StoreData& data, const std::optional<std::string>& id) {
  if (!id) {
    data.display_collection_id.reset();
    return {};
  }
  const bool obtained = std::any_of(data.discoveries.begin(), data.discoveries.end(),
                                    [&](const Discovery& d) { return d.id == *id; });
  // Tested before the prefix, so an id that fails both checks gets this message, not the next.
  if (!obtained) return std::unexpected(std::string("这件物件还没有真正获得"));
  if (!id->starts_with("souv_")) return std::unexpected(std::string("只有纪念物可以摆到垫边"));
  data.display_collection_id = *id;
  return {};
}

}  // namespace vemora
