#pragma once
// The texts the user sees from export, import and data deletion.

#include <cstddef>
#include <string>
#include <string_view>

namespace vemora {

// --- reading a backup ---------------------------------------------------------
inline constexpr std::string_view kBackupNotJson = "文件不是有效的 JSON，可能已损坏。";
inline constexpr std::string_view kBackupNotOurs = "不是 Vemora 的备份文件。";
inline constexpr std::string_view kBackupVersionMissing = "缺失";
inline constexpr std::string_view kBackupNoData = "缺少数据内容。";
inline constexpr std::string_view kBackupNoSettings = "缺少设置内容。";
inline constexpr std::string_view kBackupNoCare = "缺少关怀进度内容。";
inline constexpr std::string_view kBackupBadEvent = "存在结构不完整或类型未知的关怀记录。";

inline std::string unsupported_backup_version(std::string_view found) {
  return "不支持的备份版本：" + std::string(found) + "（当前支持 1、2、3）。";
}
inline std::string backup_list_missing(std::string_view key) { return "缺少 " + std::string(key) + " 列表。"; }
inline std::string backup_field_error(std::string_view e) { return "备份字段不完整：" + std::string(e); }
// A value past what this program stores, `path` naming it as the file does
// ("events[3].note"), `e` saying by how much.
inline std::string backup_value_too_large(std::string_view path, std::string_view e) {
  return "备份中的 " + std::string(path) + " 过大：" + std::string(e) + "。";
}
inline std::string too_many_records(size_t max, size_t n) {
  return "最多 " + std::to_string(max) + " 条，当前 " + std::to_string(n) + " 条";
}

// --- export -------------------------------------------------------------------
inline constexpr std::string_view kSaveDialogClosed = "保存对话框已关闭";
inline constexpr std::string_view kExportCancelled = "已取消导出";
inline constexpr std::string_view kBackupFilterName = "Vemora 备份";
inline constexpr std::string_view kBackupDefaultFileName = "vemora-backup.json";
inline std::string export_write_failed(std::string_view e) { return "写入失败：" + std::string(e); }

// --- import preview -----------------------------------------------------------
inline constexpr std::string_view kOpenDialogClosed = "选择文件对话框已关闭";
inline constexpr std::string_view kImportCancelled = "已取消导入";
inline std::string import_read_failed(std::string_view e) { return "读取文件失败：" + std::string(e); }
inline constexpr std::string_view kImportFileTooLarge = "文件超过 320 MiB";
inline constexpr std::string_view kImportNotUtf8 = "文件不是有效的 UTF-8 文本";

// --- import commit ------------------------------------------------------------
inline constexpr std::string_view kNoPendingImport = "没有待导入的备份，请重新选择文件";
inline constexpr std::string_view kConflictsNeedChoices = "请先逐条处理导入冲突。";
inline constexpr std::string_view kBadConflictChoice = "冲突选项只能是保留本机、使用导入或跳过";
inline constexpr std::string_view kUnknownImportMode = "未知的导入方式";
// Replacing takes the backup's events as they are; two of one id would be
// one event to every later command (a deletion would take both).
inline std::string duplicate_backup_event(std::string_view id) {
  return "备份中有编号重复的关怀记录「" + std::string(id) + "」，无法替换导入";
}

// --- the copy taken before an import ------------------------------------------
inline std::string copy_folder_failed(std::string_view e) { return "创建备份目录失败：" + std::string(e); }
inline std::string folder_not_a_folder(std::string_view path) { return std::string(path) + " 不是文件夹"; }
inline std::string copy_encode_failed(std::string_view e) { return "序列化快照失败：" + std::string(e); }
inline std::string copy_write_failed(std::string_view e) { return "写入快照失败：" + std::string(e); }
inline std::string copy_check_failed(std::string_view e) { return "快照校验失败：" + std::string(e); }
inline constexpr std::string_view kCopyCheckMismatch = "快照校验失败或版本不一致";
inline std::string import_copy_failed(std::string_view e) { return "保存当前快照失败，导入已取消：" + std::string(e); }
inline std::string import_save_failed(std::string_view e) { return "保存导入结果失败，已回滚：" + std::string(e); }

// --- deleting data ------------------------------------------------------------
inline constexpr std::string_view kUnknownDeleteScope = "未知的删除范围";

}  // namespace vemora
