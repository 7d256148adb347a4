#pragma once
// Ending the program: the quit_app command and the tray's quit item share it.

#include <cstdint>

#include "host/host.h"

namespace vemora {

enum class LastUsageBatch : uint8_t { Skip, Send };

// Saves unconditionally (a failed save does not keep the user from
// quitting). The quit command also sends the waiting usage events, waiting
// for them at most 350 ms; the tray's quit item does not.
void save_for_quit(Host& host, LastUsageBatch last_batch);

// Ends the event loop with status 0 once the jobs already posted to it have
// run. The quit command calls it after its answer was given, so that the
// answer, which a shell may send to the page from the loop, goes out before
// the loop ends.
void end_after_posted_jobs(Host& host);

// The tray's quit item: saves, then ends the event loop at once (it runs on
// the loop and nobody waits for an answer).
void quit_app(Host& host);

}  // namespace vemora
