#include "host/lifecycle.h"

#include "host/store_warm_up.h"
#include "platform/shell.h"
#include "store/store_file.h"
#include "telemetry/telemetry_upload.h"

namespace vemora {

void quit_app(Host& host, LastUsageBatch last_batch) {
  // The warm-up ends after its slice; what it made is only kept in memory.
  if (host.warm_up) host.warm_up->stop();
  // Marking first makes the save unconditional.
  mark_store_dirty(*host.store);
  (void)save_store_if_dirty(*host.store);
  if (last_batch == LastUsageBatch::Send && host.telemetry) (void)send_last_batch_at_quit(*host.telemetry);
  if (host.app != nullptr) host.app->exit(0);
}

}  // namespace vemora
