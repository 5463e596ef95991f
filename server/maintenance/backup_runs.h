// The two recorded backup runs: the manual backup (tag "manual", on request) and the
// daily backup (tag "daily", at most one a day, then the retention). Each takes the
// backup lock for its whole length and never waits for it; a success is recorded in the
// status file, audited (backup / database / tag / "<n> 字节") and logged; a failure after
// the lock is recorded, audited as "失败：<message>", logged at ERROR and re-raised; an
// interruption by the stop of the process (backup_interrupt.h) records nothing and is
// re-raised, logged by backup_database. The lock names its holder and
// the file being written (backup_lock.h). An empty backup directory means data_dir/"backups".
#pragma once

#include "maintenance/backup_file.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantri {

class Db;

struct DailyBackupResult {
    bool performed = false;
    std::string message;  // set when skipped: "另一进程正在备份" or "今天已备份"
    BackupResult backup;
    std::uint64_t kept = 0;
    std::uint64_t removed = 0;
};

// AppError "BACKUP_DIR_UNWRITABLE" (unrecorded) and the failures of the backup.
DailyBackupResult run_daily_backup(Db& db, const std::filesystem::path& data_dir,
                                   const std::filesystem::path& backup_dir);

// A manual backup made: the verified file, and why its success could not be recorded in
// the status file (empty when it was).
struct ManualBackupResult : BackupResult {
    std::string status_error;
};

// As the daily run, and AppError "BACKUP_BUSY" "另一个备份任务正在进行，请稍后重试。"
// (unrecorded) while another backup holds the lock.
ManualBackupResult run_manual_backup(Db& db, const std::filesystem::path& data_dir,
                                     const std::filesystem::path& backup_dir);

// The audit row of a recorded backup, with the calling thread's actor; a failure to
// write it is logged at WARN ("备份审计写入失败：…") and swallowed. Not written into a
// damaged database file.
void audit_backup(Db& db, bool ok, std::string_view tag, std::string_view detail);

// Status, audit row and ERROR log line of a failed recorded backup.
void record_backup_failure(Db& db, const std::filesystem::path& data_dir, std::string_view tag,
                           const std::string& message, const std::filesystem::path& backup_dir);

}  // namespace vantri
