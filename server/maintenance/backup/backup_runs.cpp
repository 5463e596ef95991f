#include "maintenance/backup/backup_runs.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/sql_exec.h"
#include "core/logger.h"
#include "core/text/path_text.h"
#include "core/text/time_text.h"
#include "maintenance/backup/backup_interrupt.h"
#include "maintenance/backup/backup_lock.h"
#include "maintenance/backup/backup_status.h"
#include "maintenance/backup/retention.h"

#include <exception>
#include <tuple>

namespace vantri {

namespace fs = std::filesystem;

namespace {

fs::path directory_or_default(const fs::path& data_dir, const fs::path& backup_dir) {
    return backup_dir.empty() ? data_dir / "backups" : backup_dir;
}

std::string bytes_text(std::uint64_t bytes) { return std::to_string(bytes) + " 字节"; }

// Runs the recorded part of a backup; a failure is recorded and re-raised, an
// interruption (logged by the backup) only re-raised.
template <typename Fn>
void recorded(Db& db, const fs::path& data_dir, const fs::path& dir, std::string_view tag, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        // A stop of the process is no failure of the backup: nothing is recorded.
        if (!is_backup_interruption(e)) record_backup_failure(db, data_dir, tag, e.what(), dir);
        throw;
    }
}

// Why the status file could not be written and why the audit row could not; each empty
// when it was.
struct Recorded {
    std::string status_error;
    std::string audit_error;
};
Recorded record_success(Db& db, const fs::path& dir, std::string_view tag, const BackupResult& backup) {
    Recorded recorded;
    recorded.status_error = record_backup_success(dir, backup, static_cast<int>(db.schema_version()));
    recorded.audit_error = audit_backup(db, true, tag, bytes_text(backup.bytes));
    return recorded;
}

}  // namespace

std::string audit_backup(Db& db, bool ok, std::string_view tag, std::string_view detail) {
    if (db.damage().found()) return {};  // nothing more is written into a damaged file
    const std::string text = ok ? std::string(detail) : "失败：" + std::string(detail);
    for (int attempt = 1;; ++attempt) {
        try {
            db.write([&](sqlite3* conn) { audit(conn, "backup", "database", 0, tag, text); });
            return {};
        } catch (const std::exception& e) {
            const auto* app_error = dynamic_cast<const AppError*>(&e);
            const bool busy = app_error != nullptr && app_error->code == kDatabaseBusyCode;
            if (busy && attempt < kAuditAttempts && !backups_interrupted()) {
                if (attempt == 1) log_message(LogLevel::INFO, std::string("备份审计记录等待写入：") + e.what());
                continue;
            }
            log_message(LogLevel::WARN, std::string("备份审计写入失败：") + e.what());
            return e.what();
        }
    }
}

std::vector<std::string> backup_record_warnings(const std::string& status_error, const std::string& audit_error) {
    std::vector<std::string> warnings;
    if (!status_error.empty()) warnings.push_back("备份已完成，但备份状态未能记录：" + status_error);
    if (!audit_error.empty()) warnings.push_back("备份已完成，但审计记录未能写入：" + audit_error);
    return warnings;
}

void record_backup_failure(Db& db, const fs::path& data_dir, std::string_view tag, const std::string& message,
                           const fs::path& backup_dir) {
    record_failure_status(directory_or_default(data_dir, backup_dir), message);
    audit_backup(db, false, tag, message);
    log_error("备份失败（" + std::string(tag) + "）：" + message);
}

DailyBackupResult run_daily_backup(Db& db, const fs::path& data_dir, const fs::path& backup_dir) {
    const fs::path dir = directory_or_default(data_dir, backup_dir);
    ensure_backup_dir(dir);
    DailyBackupResult result;
    // Most runs find today's backup made. They say so without taking the lock: held even
    // for that instant, it would refuse a manual backup asked for meanwhile as busy. Once
    // the lock is held, the question is asked again, as another process may have made it.
    const auto already_made = [&] {
        if (daily_backup_due(dir)) return false;
        result.message = "今天已备份";
        return true;
    };
    if (already_made()) return result;
    // Before the lock is asked for: whoever holds it records its own backup later than this.
    const std::string asked_at = now_text();
    BackupLock lock(dir);
    if (!lock.acquired()) {
        // The holder may have made today's backup meanwhile; then nothing was skipped.
        if (already_made()) return result;
        result.message = "另一进程正在备份（" + lock.holder_text() + "）";
        const std::string skipped = "跳过每日备份：" + result.message;
        log_message(LogLevel::WARN, skipped);
        record_daily_skip(dir, asked_at, skipped);
        return result;
    }
    if (already_made()) return result;
    recorded(db, data_dir, dir, "daily", [&] {
        result.backup = backup_database(db, dir, "daily", &lock);
        result.performed = true;
        try {
            std::tie(result.kept, result.removed) = prune_daily_backups(dir, kDailyBackupsKept, result.backup.path);
        } catch (const std::exception& e) {
            log_message(LogLevel::WARN, std::string("每日备份保留策略执行失败：") + e.what());
            result.kept = result.removed = 0;
        }
        result.audit_error = record_success(db, dir, "daily", result.backup).audit_error;
        log_message(LogLevel::INFO, "每日备份完成：" + path_to_utf8(result.backup.path));
    });
    return result;
}

ManualBackupResult run_manual_backup(Db& db, const fs::path& data_dir, const fs::path& backup_dir) {
    const fs::path dir = directory_or_default(data_dir, backup_dir);
    ensure_backup_dir(dir);
    BackupLock lock(dir);
    if (!lock.acquired()) {
        throw AppError("BACKUP_BUSY", "另一个备份任务正在进行（" + lock.holder_text() + "），请稍后重试。");
    }
    ManualBackupResult backup;
    recorded(db, data_dir, dir, "manual", [&] {
        static_cast<BackupResult&>(backup) = backup_database(db, dir, "manual", &lock);
        Recorded made = record_success(db, dir, "manual", backup);
        backup.status_error = std::move(made.status_error);
        backup.audit_error = std::move(made.audit_error);
        log_message(LogLevel::INFO, "手动备份完成：" + path_to_utf8(backup.path));
    });
    return backup;
}

}  // namespace vantri
