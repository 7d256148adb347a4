#pragma once
// The user turning away from a prompt or resting: rest mode while the rest
// page is open, a rest that was really done, and a prompt closed without
// confirming it. Each ends by publishing the snapshot and answers with it.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "host/dispatcher.h"
#include "host/host.h"
#include "host/publication.h"
#include "host/snapshot.h"
#include "store/care_type.h"

namespace vemora {

// After the rest page closes the user has just cared for themselves; give
// them a minute before the next prompt.
inline constexpr int64_t kRestLeaveQuietMs = 60'000;
// The away segment a rest with movement leaves in the presence history.
inline constexpr int64_t kRestSegmentMs = 1'000;

// Switches rest mode. Entering drops the current prompt (nothing is learned
// from it) and the bubble's guide step; leaving holds prompts back for a
// minute. Touches no stored data, so it cannot fail. Takes the HostState
// lock; call it holding no lock (it publishes, as `how` says).
Snapshot host_set_rest_active(Host& host, bool active, const Publish& how = {});

// The rest page reports a rest really done for `types`: their enabled timers
// start over, and a rest with movement ends the open active segment and
// records a short away segment. Fails with the save message, changing
// nothing, when the store cannot be saved.
std::expected<Snapshot, std::string> rest_complete_real(Host& host, const std::vector<CareType>& types);

// Closes the current prompt without confirming it: its types stop waiting,
// their timers are marked as announced, and "dismissed" is learned. The
// bubble may hide at once. Without a prompt only the bubble's marks go and
// nothing is saved. A failed save keeps everything (prompt, bubble marks,
// store) as it was and answers with the save message, so the user can close
// it again rather than have it come back unannounced.
std::expected<Snapshot, std::string> host_dismiss_prompt(Host& host);

// Rows set_rest_active, rest_complete_real and dismiss_prompt.
void add_rest_commands(CommandTable& table, Host& host);

}  // namespace vemora
