#pragma once
// Publication: every change of state ends in publish_snapshot, which builds
// the snapshot, shows, moves or hides the cloud bubble, refreshes the tray
// and sends the snapshot to every window as "tova://snapshot".

#include <string_view>

#include "host/host.h"
#include "host/snapshot.h"
#include "platform/shell.h"

namespace vemora {

inline constexpr std::string_view kSnapshotEvent = "tova://snapshot";

// The whole publication. Callers hold neither the HostState nor the store
// lock. Runs on any thread.
//
// The window and display queries are made first, before any lock. The
// bubble's window changes and the tray's are decided under the HostState
// lock but carried out by jobs posted to the event-loop thread, in order,
// and not waited for: the loop's own handlers take the HostState lock. A
// test with a RecordingShell sees them after run_pending(). The event is
// sent under the lock, so the windows get the snapshots in the order of
// their version; the shell's emit must therefore not wait for the loop.
//
// Without a shell (tests of the pure parts) it builds, keeps the bubble's
// and the tray's bookkeeping and sends nothing.
Snapshot publish_snapshot(Host& host);

}  // namespace vemora
