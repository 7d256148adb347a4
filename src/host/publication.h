#pragma once
// Publication: every change of state ends in publish_snapshot, which builds
// the snapshot, shows, moves or hides the cloud bubble, refreshes the tray
// and sends the snapshot to every window as "tova://snapshot".

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/dispatcher.h"
#include "host/host.h"
#include "host/snapshot.h"
#include "platform/shell.h"

namespace vemora {

inline constexpr std::string_view kSnapshotEvent = "tova://snapshot";

// Who reads a change's publication, and the tray's toast that goes with it.
struct Publish {
  enum class Reader : uint8_t {
    // A command answers with the snapshot: the frame the pages got, or,
    // when no frame was made, the whole snapshot, every stored event
    // included.
    Reply,
    // Nobody reads it (a tray click; a command that answers with something
    // else): published as publish_unread publishes, so while no page is on
    // screen and no bubble is up only what the tray and the bubble read is
    // built, and the snapshot handed back holds no more than that.
    Nobody,
  };
  Reader reader = Reader::Reply;
  // Shown in the tray's tooltip for kToastMs from this publication's own
  // tray refresh on. A change that fails publishes nothing, so shows none.
  std::optional<std::string> toast;

  static Publish unread() { return Publish{.reader = Reader::Nobody, .toast = std::nullopt}; }
  static Publish unread_with_toast(std::string text) {
    return Publish{.reader = Reader::Nobody, .toast = std::move(text)};
  }
};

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
Snapshot publish_snapshot(Host& host, const Publish& how = {});

// A publication whose snapshot nobody reads afterwards (a change the
// desktop reported, a tray click, not a command's reply). The same, except
// that while no page is on screen and no bubble is up it builds only what
// the tray and the bubble read (compose_unseen_snapshot), and the next
// frame, to a page shown again, holds what changed: at five years the whole
// snapshot a command's reply carries is some 200 ms of work that nobody
// would read.
void publish_unread(Host& host);

// The monitor's publication every second: publish_unread, then the memory
// the work freed given back when it has grown. A second in which nothing
// the tray shows changed costs next to nothing, whatever the size of the
// history.
void publish_tick(Host& host);

// The whole state as the pages hold it after the newest frame, as a whole
// frame with that frame's number (snapshot_frames.h): what a page that
// missed a frame, or holds none yet, starts again from. Starts the sequence
// with a publication when nothing was sent yet.
std::string snapshot_frame_now(Host& host);

// A command's reply: the frame of the publication its change led to (the
// snapshot whole when it was not published), or its error text.
CommandResult snapshot_reply(const Snapshot& snapshot);
CommandResult snapshot_reply(std::expected<Snapshot, std::string> snapshot);

// The usual command: change a copy of the store, save it (memory and disk
// stay as they were on a refusal or a failed save), then publish.
template <class Change>
std::expected<Snapshot, std::string> change_and_publish(Host& host, Change&& change) {
  auto saved = commit_store_change(*host.store, std::forward<Change>(change));
  if (!saved) return std::unexpected(std::move(saved.error()));
  return publish_snapshot(host);
}

// Queues window work on the event-loop thread and does not wait for it. A
// desktop shell answers window calls on that thread and waits for it, while
// the loop's own handlers (tray clicks, window events) take the HostState
// lock, so a call made under the lock could wait on a thread that waits on
// the caller. Jobs run in the order posted. Without a shell it does nothing.
void post_window_work(Shell* shell, std::function<void(Shell&)> work);

}  // namespace vemora
