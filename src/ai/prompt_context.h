#pragma once
// The prompt context: the one JSON document about the user's own life that
// goes with every AI request concerning it, built from the store at the
// moment of the request. The same document is what the user sees in the
// preview, so nothing is sent that the preview would not show.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/context_signals.h"
#include "store/store_data.h"

namespace vemora {

// Who the user is, the behaviour profile, the last seven days' care and
// active time, the newest reflections, the open goals, the memory cards, the
// local time and, when both privacy switches allow it, the care engine's
// rhythm features (with `live` as their live part). Objects at every depth
// hold their members in byte order of their keys. Reads only; never fails.
nlohmann::json build_prompt_context(const StoreData& data, int64_t now, const std::optional<LoadVector>& live);

}  // namespace vemora
