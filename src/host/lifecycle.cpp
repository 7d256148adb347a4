#include "host/lifecycle.h"

#include "platform/shell.h"
#include "store/store_file.h"

namespace vemora {

void quit_app(Host& host) {
  // Marking first makes the save unconditional.
  mark_store_dirty(*host.store);
  (void)save_store_if_dirty(*host.store);
  // The last usage batch is not sent: uploading is not part of this build.
  if (host.app != nullptr) host.app->exit(0);
}

}  // namespace vemora
