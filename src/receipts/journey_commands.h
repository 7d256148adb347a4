#pragma once
// The journey commands of the web interface: journey_start, journey_advance,
// journey_resolve, set_display_item and wish_respond. Each changes the store
// under the store lock alone (copy, change, save, the copy put back when the
// save fails), then publishes and answers with the snapshot. A refusal saves
// and publishes nothing.

#include "host/dispatcher.h"
#include "host/host.h"

namespace vemora {

// Rows for the five commands.
void add_journey_commands(CommandTable& table, Host& host);

}  // namespace vemora
