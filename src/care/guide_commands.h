#pragma once
// The guided-care commands: start, cancel and complete a guide. Completing
// records the guide as confirmed care with the guide's own times, through the
// same confirmation as every other.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "host/dispatcher.h"
#include "host/host.h"
#include "host/publication.h"
#include "host/snapshot.h"
#include "store/care_type.h"

namespace vemora {

// No new care prompt right after a guide was called off: the user has just
// turned one away.
inline constexpr int64_t kGuideCancelQuietMs = 300'000;

// Where a guide was started. The tray has no window of its own to show the
// guide in, so a guide started there always shows in the bubble.
enum class GuideOrigin : uint8_t { Window, Tray };

// Starts a guide of `type` unless one is in progress (after the time rule);
// the check and the start happen under one hold of the store lock, so two
// starts at once cannot both succeed. A prompt on screen gives way to the
// guide; its other types wait in the pending list. `how` as
// publish_snapshot's.
std::expected<Snapshot, std::string> host_start_guide(Host& host, CareType type, std::optional<std::string> suggestion,
                                                      GuideOrigin origin, const Publish& how = {});

// Ends the guide without recording care (also when there is none) and holds
// prompts back for five minutes.
std::expected<Snapshot, std::string> host_cancel_guide(Host& host);

// Records the guide in progress as confirmed care of its type over its
// planned length, which also ends it.
std::expected<Snapshot, std::string> host_complete_guide(Host& host);

// Rows start_guide, cancel_guide and complete_guide, run on the async
// runtime.
void add_guide_commands(CommandTable& table, Host& host);

}  // namespace vemora
