#pragma once
// The data folder as the snapshot shows it and the import waiting for its
// commit. Not saved; the HostState lock guards it.

#include <cstdint>
#include <optional>

#include "backup/backup_payload.h"
#include "store/store_data.h"

namespace vemora {

// The data folder's state as the snapshot shows it. Set-up fills it from the
// loaded store and the write probe; an import refreshes it.
struct BackupView {
  std::optional<int64_t> last_backup_at;
  uint32_t schema = kStoreSchema;
  bool writable = false;  // until the probe has said otherwise
  bool operator==(const BackupView&) const = default;
};

struct BackupRuntime {
  BackupView view;
  std::optional<BackupPayload> pending_import;  // kept by the preview until the commit takes it
};

}  // namespace vemora
