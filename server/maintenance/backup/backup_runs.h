// The two recorded backup runs: the manual backup (tag "manual", on request) and the
// daily backup (tag "daily", at most one a day, then the retention). Each takes the
// backup lock for its whole length and never waits for it; a success is recorded in the
// status file, audited (backup / database / tag / "<n> 字节") and logged; a failure after
// the lock is recorded, audited as "失败：<message>", logged at ERROR and re-raised; an
// interruption by the stop of the process (backup_interrupt.h) records nothing and is
// re-raised, logged by backup_database. The lock names its holder and
// the file being written (backup_lock.h), and every busy answer and skip says both and the
// lock's path. A daily run skipped for a held lock is logged at WARN ("跳过每日备份：…")
// and noted for the health answer (record_daily_skip, backup_status.h). A made backup's
// audit row waits for a database another program holds (audit_backup); when it still cannot
// be written the result says so. An empty backup directory means data_dir/"backups".
#pragma once

#include "maintenance/backup/backup_file.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

class Db;

struct DailyBackupResult {
    bool performed = false;
    // Set when skipped: "今天已备份", or "另一进程正在备份（<BackupLock::holder_text>）".
    std::string message;
    BackupResult backup;
    std::uint64_t kept = 0;
    std::uint64_t removed = 0;
    std::string audit_error;  // why the made backup's audit row is missing; empty when written
};

// AppError "BACKUP_DIR_UNWRITABLE" (unrecorded) and the failures of the backup.
DailyBackupResult run_daily_backup(Db& db, const std::filesystem::path& data_dir,
                                   const std::filesystem::path& backup_dir);

// A manual backup made: the verified file, and why its success could not be recorded in
// the status file or its audit row written (each empty when it was).
struct ManualBackupResult : BackupResult {
    std::string status_error;
    std::string audit_error;
};

// What a made backup's answer adds when part of its record is missing, one sentence each:
// "备份已完成，但备份状态未能记录：<why>", "备份已完成，但审计记录未能写入：<why>".
std::vector<std::string> backup_record_warnings(const std::string& status_error, const std::string& audit_error);

// As the daily run, and AppError "BACKUP_BUSY" "另一个备份任务正在进行（<holder_text>），请稍后重试。"
// (unrecorded) while another backup holds the lock.
ManualBackupResult run_manual_backup(Db& db, const std::filesystem::path& data_dir,
                                     const std::filesystem::path& backup_dir);

// How many times a backup's audit row is tried while another program holds the database,
// each try waiting kBusyWait for it (about a minute in all).
inline constexpr int kAuditAttempts = 12;

// The audit row of a recorded backup, with the calling thread's actor. While the database
// is held by another program (DB_BUSY) it is tried again, up to kAuditAttempts, the first
// wait logged at INFO ("备份审计记录等待写入：…"); a stop of the process ends the waiting.
// A row that cannot be written is logged at WARN ("备份审计写入失败：…") and its reason
// returned; empty when it was written. Nothing is written into a damaged database file.
std::string audit_backup(Db& db, bool ok, std::string_view tag, std::string_view detail);

// Status, audit row and ERROR log line of a failed recorded backup.
void record_backup_failure(Db& db, const std::filesystem::path& data_dir, std::string_view tag,
                           const std::string& message, const std::filesystem::path& backup_dir);

}  // namespace vantri
