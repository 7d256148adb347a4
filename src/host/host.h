#pragma once
// The one shared application object. Every command, the tray and window
// handlers, the activity monitor and the background jobs reach the program's
// state through it: the shell, the store, the service handles and the
// run-time `HostState` behind its lock.
//
// Locks, in the only order anyone may take them: the HostState lock, then the
// store lock, then the store's dirty lock. None of them is re-entrant.
// Code that holds the store lock never takes the HostState lock; a command
// that needs both takes them together through lock_state_and_store(), or takes
// HostState on its own before or after its store section.
//
// A thread that takes the HostState lock again while it holds it, or while it
// is inside a store section opened here, would deadlock (the monitor takes
// HostState and then waits for the store); the program stops at once with a
// diagnostic instead, so the fault shows in the first test that reaches it.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/travel_story_job.h"
#include "host/host_state.h"
#include "host/snapshot_text_cache.h"
#include "base/clock.h"
#include "store/store_data.h"
#include "store/store_file.h"
#include "store/store_rollback.h"
#include "telemetry/telemetry.h"

namespace vemora {

class Shell;  // the desktop shell: windows, events, tray, event-loop jobs, exit
class Updater;  // the update check's cache and the installer download
class StoreWarmUp;  // the store's warm-up after start
class Host;
struct Snapshot;
struct TrayCache;

// What publication hands to the desktop's features once the snapshot is
// built. Set-up gives the tray's step; without it (tests of other parts)
// publication leaves the tray alone.
struct PublicationSteps {
  // Brings the tray in line with the snapshot and the toast showing, under
  // the HostState lock that guards the cache; posts the desktop work.
  std::function<void(Shell* app, TrayCache& cache, const Snapshot& snapshot, const std::optional<std::string>& toast,
                     bool force)>
      refresh_tray;
};

// The agent-install job in progress, which the cancel command reaches through
// the host: the flag the job looks at between npm's lines. The slot is
// emptied only by the command that put this very flag there.
struct AgentInstallJob {
  std::shared_ptr<std::atomic<bool>> cancel;
};

struct AgentInstallSlot {
  std::mutex mutex;
  std::optional<AgentInstallJob> job;  // guarded by `mutex`; empty while no install runs
};

namespace host_detail {

// Marks the calling thread as inside a store section for as long as it
// lives, so that taking the HostState lock there fails loudly.
class StoreSection {
 public:
  StoreSection();
  ~StoreSection();
  StoreSection(const StoreSection&) = delete;
  StoreSection& operator=(const StoreSection&) = delete;
};

}  // namespace host_detail

// What publication keeps from one snapshot to the next. It lives beside
// HostState and is guarded by the same lock, because every snapshot is built
// and sent under that lock: the text of the long history lists, reused while
// they are unchanged.
struct PublishCaches {
  SnapshotTextCache texts;
  // The snapshot of the last frame sent to the pages and that frame's
  // number (snapshot_frames.h); the next frame is the delta from it.
  std::optional<Snapshot> sent;
  uint64_t sent_seq = 0;
};

// The HostState lock held, with the state it guards.
class HostStateLock {
 public:
  HostState& operator*() const { return *state_; }
  HostState* operator->() const { return state_; }
  PublishCaches& caches() const { return *caches_; }

  HostStateLock(HostStateLock&& other) noexcept;
  HostStateLock& operator=(HostStateLock&&) = delete;
  ~HostStateLock();

 private:
  friend class Host;
  HostStateLock(std::mutex& mutex, HostState& state, PublishCaches& caches);

  HostState* state_;
  PublishCaches* caches_;
  std::unique_lock<std::mutex> lock_;
};

// The HostState lock and then the store lock, held together and released in
// the reverse order.
class HostLocks {
 public:
  HostState& state() const { return *state_; }
  PublishCaches& caches() const { return state_.caches(); }
  StoreData& data() const { return store_lock_.data(); }
  Store& store() const { return *store_; }

 private:
  friend class Host;
  HostLocks(HostStateLock state, Store& store);

  HostStateLock state_;
  Store* store_;
  host_detail::StoreSection section_;
  StoreLock store_lock_;
};

class Host {
 public:
  Host(Shell* app, std::shared_ptr<Store> store, std::shared_ptr<Telemetry> telemetry, HostState state,
       const Clock& clock);
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  Shell* const app;  // null where no shell runs (tests)
  const std::shared_ptr<Store> store;
  AgentInstallSlot agent_install;
  // Set with an exchange by whoever starts the background AI job, so that at
  // most one runs; the job clears it when it ends. The only field changed
  // without a lock.
  std::atomic<bool> ai_job_running{false};
  const std::shared_ptr<Telemetry> telemetry;
  PublicationSteps publication;  // given before the first publication, then read only
  // Starts the background story job of a trip that has just set off, on the
  // async runtime; the start never waits for it. Given by set-up before the
  // first command, then read only; left empty (tests of other parts) the
  // job is not run.
  std::function<void(TravelStoryJob)> start_travel_story;
  // Runs work nobody waits for (the background AI job the monitor starts)
  // in the async runtime's AI lane; false when the work was refused.
  // Given by set-up; left empty (tests of other parts) such work is not
  // started.
  std::function<bool(std::move_only_function<void()>)> spawn_background;
  // The quit's look at the time since the last tick (a sleep the program
  // woke from just before it quit): under both locks, with the quit's now;
  // false when the last tick's stamps are to stay the session's end. Given
  // by set-up; left empty (tests of other parts) the quit ends the session
  // at its now.
  std::function<bool(HostState&, StoreData&, int64_t now)> close_session_at_quit;
  // The one update object, shared with the background update loop. Given by
  // set-up before the command table is made; without it (tests of other
  // parts) the update commands are not offered.
  std::shared_ptr<Updater> updater;
  // What the first change after a start would make for itself, made ahead
  // on a thread of its own (store_warm_up.h). Given by set-up before the
  // first command; quitting stops it before the last save.
  std::shared_ptr<StoreWarmUp> warm_up;

  // Takes the HostState lock for one step.
  HostStateLock lock_state();
  // Takes the HostState lock and then the store lock.
  HostLocks lock_state_and_store();

  int64_t now_ms() const { return clock_.now_ms(); }
  const Clock& clock() const { return clock_; }

 private:
  std::mutex state_mutex_;
  HostState state_;
  PublishCaches caches_;  // guarded by state_mutex_
  const Clock& clock_;
};

// The error of a change whose save failed; nothing of it was kept.
std::string save_failed_message(std::string_view save_error);

namespace host_detail {

std::expected<void, std::string> finish_change(Store& store, StoreData& live, StoreRollback& before,
                                               std::expected<void, std::string> changed);

// How many writes of this thread's changes so far took a whole list into
// their rollback (the command benchmark reports it per command).
size_t whole_list_copies();

template <class Change>
std::expected<void, std::string> change_and_save(Store& store, StoreData& live, Change& change) {
  StoreRollback before(live);
  std::expected<void, std::string> changed;
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<Change&, StoreData&>>) {
      std::invoke(change, live);
    } else {
      changed = std::invoke(change, live);
    }
  } catch (...) {
    before.restore();
    throw;
  }
  before.stop_recording();
  return finish_change(store, live, before, std::move(changed));
}

}  // namespace host_detail

// The change-and-save step every changing command goes through. Under the
// store lock: keep what it takes to undo the change (a StoreRollback: the
// small members copied, the writes to the history's lists recorded as they
// are made), run `change` on the live document (it returns nothing, or
// std::expected<void, std::string> where its error is a validation text),
// then save. A validation error puts the document back and is returned as it
// is; a failed save puts it back and returns save_failed_message, so memory
// and disk agree again. On success the record is dropped. Either way the
// store lock is released before this returns.
//
// What follows success is the caller's, in this order and outside this call:
// the HostState changes, the usage event, then publication. After a failure
// none of them happens.
//
// Takes the store lock itself: call it without holding it. A command that also
// needs HostState takes that lock first (lock_state).
template <class Change>
  requires std::invocable<Change&, StoreData&>
std::expected<void, std::string> commit_store_change(Store& store, Change&& change) {
  host_detail::StoreSection section;
  StoreLock locked = store.lock();
  return host_detail::change_and_save(store, *locked, change);
}

// The same inside a section that already holds both locks. The store lock
// stays held until `locks` goes, so the caller can apply its HostState changes
// after a success before anything else sees the new document.
template <class Change>
  requires std::invocable<Change&, StoreData&>
std::expected<void, std::string> commit_store_change(HostLocks& locks, Change&& change) {
  return host_detail::change_and_save(locks.store(), locks.data(), change);
}

// Runs `fn` on the document under the store lock alone, marked as a store
// section so that reaching for the HostState lock inside it fails loudly.
template <class Fn>
decltype(auto) with_store(Host& host, Fn&& fn) {
  host_detail::StoreSection section;
  StoreLock locked = host.store->lock();
  return std::forward<Fn>(fn)(*locked);
}

}  // namespace vemora
