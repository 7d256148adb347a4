#pragma once
// The monitor's care steps that come after the care prompt: the rhythm
// notices, the end of the short-lived confirmation marks and the otter's
// expression, diary, wish and life. Each runs inside the tick with the
// HostState lock and then the store lock held, and returns whether the store
// changed.

#include <cstdint>
#include <optional>

#include "core/care_prompt.h"
#include "host/host_state.h"
#include "store/store_data.h"

namespace vemora {

// The notice this tick chose, to be delivered as the current prompt; the
// rhythm record is updated in `data` (`changed` says whether it was).
// `blocked`: the prompt gate of this tick was closed; `guide_active`: a
// guide runs or awaits its confirmation.
std::optional<CarePrompt> rhythm_notice_tick(const HostState& state, StoreData& data, int64_t now, bool blocked,
                                             bool guide_active, bool& changed);

// The celebration lasts 1.2 s and the charge 8 s after the confirmation.
void expire_confirmation_marks(CareRuntime& care, int64_t now);

// The expression, the life lines, the wish of the day and the life record.
bool pet_tick(const HostState& state, StoreData& data, int64_t now, bool guide_active);

}  // namespace vemora
