#pragma once
// Publication: every change of state ends in publish_snapshot, which builds
// the snapshot, shows, moves or hides the cloud bubble, refreshes the tray
// and sends the snapshot to every window as "tova://snapshot".

#include <string_view>

#include "app/host.h"
#include "app/snapshot.h"
#include "platform/screen_geometry.h"
#include "platform/shell.h"

namespace vemora {

inline constexpr std::string_view kSnapshotEvent = "tova://snapshot";
inline constexpr std::string_view kCloudLabel = "cloud";
inline constexpr std::string_view kCloudPreviewLabel = "cloud-preview";

// "main" exists, says it is visible and does not say it is minimized; a
// failed visibility query counts as hidden, a failed minimized query as not
// minimized.
bool is_main_window_visible(Shell& shell);

// Builds the bubble window `label` (hidden, 360 x 260) unless it exists;
// `preview` picks the page "index.html#cloud-preview" over "index.html#cloud".
ShellResult ensure_cloud_window(Shell& shell, std::string_view label, bool preview);

// Hides "cloud-preview" when it exists; errors are ignored.
void hide_cloud_preview_window(Shell& shell);

// Moves and sizes `label` to `rect` (logical pixels) times `scale`; false
// when the window does not exist. Errors of the move and resize are ignored.
bool move_cloud_window(Shell& shell, std::string_view label, const ScreenRect& rect, double scale);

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
