#pragma once
// The backup part of the snapshot: the backup view the host keeps, as the
// snapshot writes it. Its members sit in another order in the run-time
// record than the snapshot writes them.

#include <string_view>

#include "backup/backup_runtime.h"
#include "base/json/record.h"

template <>
struct vemora::json::Record<vemora::BackupView> {
  using T = vemora::BackupView;
  static constexpr std::string_view name = "BackupView";
  static constexpr auto fields = field_list(
      field("writable", &T::writable),
      field("schema", &T::schema),
      field("lastBackupAt", &T::last_backup_at)
  );
};
