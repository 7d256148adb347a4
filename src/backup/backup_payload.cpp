// The backup file's records read, written and repaired here once, with their
// named operations (see VEMORA_RECORD_OPS in base/json/record.h).
#include "backup/backup_payload.h"

namespace vemora {

VEMORA_RECORD_OPS_INSTANCE(BackupData, backup_data)
VEMORA_RECORD_OPS_INSTANCE(BackupPayload, backup_payload)

}  // namespace vemora
