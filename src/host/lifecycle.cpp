#include "host/lifecycle.h"

#include "host/store_warm_up.h"
#include "platform/shell.h"
#include "store/store_file.h"
#include "telemetry/telemetry_upload.h"

namespace vemora {

void save_for_quit(Host& host, LastUsageBatch last_batch) {
  // The warm-up ends after its slice; what it made is only kept in memory.
  if (host.warm_up) host.warm_up->stop();
  // The session ends now: the next start's gap handling reads this as the
  // time the program last ran. Unless the computer slept since the last
  // tick: then it ends where that tick left it, the sleep filed as a tick
  // would file it.
  {
    HostLocks locks = host.lock_state_and_store();
    StoreData& data = locks.data();
    const int64_t now = host.now_ms();
    if (!host.close_session_at_quit || host.close_session_at_quit(locks.state(), data, now)) {
      data.runtime.last_seen_at = now;
      data.clock.seen_at = now;
    }
  }
  // Marking first makes the save unconditional.
  mark_store_dirty(*host.store);
  (void)save_store_if_dirty(*host.store);
  if (last_batch == LastUsageBatch::Send && host.telemetry) (void)send_last_batch_at_quit(*host.telemetry);
}

void end_after_posted_jobs(Host& host) {
  Shell* app = host.app;
  if (app == nullptr) return;
  // Jobs run in the order posted; a loop that has ended already takes none.
  if (!app->post([app] { app->exit(0); })) app->exit(0);
}

void quit_app(Host& host) {
  save_for_quit(host, LastUsageBatch::Skip);
  if (host.app != nullptr) host.app->exit(0);
}

}  // namespace vemora
