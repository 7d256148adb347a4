#pragma once
// Deleting the user's data by scope: "activity" (the computer-activity
// records), "history" (the care history with them) or "all" (back to a
// first start).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "store/store_data.h"

namespace vemora {

inline constexpr std::string_view kDeleteAll = "all";
inline constexpr std::string_view kDeleteHistory = "history";
inline constexpr std::string_view kDeleteActivity = "activity";

bool is_delete_scope(std::string_view scope);

// Applies the scope to `data` at `now`. "all" starts from the fresh document
// with `client_id` as its usage-statistics id, keeping only the user's
// choice about usage statistics: deleting data must not switch them back on.
// Fails, changing nothing, for any other scope.
std::expected<void, std::string> delete_by_scope(StoreData& data, std::string_view scope, int64_t now,
                                                 const std::string& client_id);

}  // namespace vemora
