#pragma once
// The keepsake on the cushion beside the pet: one souvenir the user has
// obtained, or none.

#include <expected>
#include <optional>
#include <string>

#include "store/store_data.h"

namespace vemora {

// Puts the souvenir `id` on the cushion, or clears it when `id` is absent.
// Only an obtained discovery whose id begins with "souv_" may go there.
std::expected<void, std::string> apply_display_item(StoreData& data, const std::optional<std::string>& id);

}  // namespace vemora
