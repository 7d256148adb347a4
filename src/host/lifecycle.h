#pragma once
// Ending the program: the quit_app command and the tray's quit item share it.

#include <cstdint>

#include "host/host.h"

namespace vemora {

enum class LastUsageBatch : uint8_t { Skip, Send };

// Saves unconditionally (a failed save does not keep the user from
// quitting), then ends the event loop with status 0. The quit command also
// sends the waiting usage events, waiting for them at most 350 ms; the
// tray's quit item does not.
void quit_app(Host& host, LastUsageBatch last_batch);
inline void quit_app(Host& host) { quit_app(host, LastUsageBatch::Skip); }

}  // namespace vemora
