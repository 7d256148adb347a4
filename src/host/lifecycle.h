#pragma once
// Ending the program: the quit_app command and the tray's quit item share it.

#include "host/host.h"

namespace vemora {

// Saves unconditionally (a failed save does not keep the user from
// quitting), then ends the event loop with status 0.
void quit_app(Host& host);

}  // namespace vemora
