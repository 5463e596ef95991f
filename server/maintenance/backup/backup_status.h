// The status file "backup-status.json" of a backup directory: the last successful and the
// last failed manual or daily backup, for the health answer and for the daily rule "already
// backed up today". Written only under the backup lock, as a state file (core/state_file.h:
// flushed, renamed into place), owner-only; read without a lock and never with an error: a
// missing file, or a damaged one (set aside as core/state_file.h says), reads as the empty
// status. The reader also takes the older flat form ("last_result", "last_at",
// "last_path", "last_bytes", "last_message").
#pragma once

#include "maintenance/backup/backup_file.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantri {

struct BackupStatus {
    std::string last_success_at;  // "%Y-%m-%d %H:%M:%S"; empty: none recorded
    std::string last_success_file;
    std::uint64_t last_success_bytes = 0;
    std::int32_t schema_version = 0;  // noted by the last recording
    std::string last_failure_at;
    std::string last_failure_reason;
    // Filled by backup_summary only: the number of ".db" files, and the last daily backup
    // skipped for a held lock (record_daily_skip).
    std::uint64_t file_count = 0;
    std::string last_skip_at;
    std::string last_skip_reason;
};

// backup_dir/"backup-status.json".
std::filesystem::path backup_status_path(const std::filesystem::path& backup_dir);

BackupStatus read_backup_status(const std::filesystem::path& backup_dir);

// Replaces the file. A failure leaves the previous file (or none), is logged at WARN
// ("备份状态写入失败：…") and returned as its reason; empty on success.
std::string write_backup_status(const std::filesystem::path& backup_dir, const BackupStatus& status);

// Set the success (with the live database's schema version) or the failure (with the
// program's latest schema version) and keep the other; the reason of a failed write, as
// write_backup_status.
std::string record_backup_success(const std::filesystem::path& backup_dir, const BackupResult& backup,
                                  int source_version);
std::string record_failure_status(const std::filesystem::path& backup_dir, const std::string& reason);

// The last daily backup that did not run because another process held the backup lock:
// "backup-skipped.json" beside the status file, {"at", "reason"}. The run that skipped holds
// no lock, so it writes the note whole, reading nothing first (the last skip stands); `at`
// is the time it asked for the lock. Whoever held the lock then records its own success or
// failure no earlier than that, so a skip counts only while it is later than both recorded
// backups. The reason of a failed write, as write_backup_status.
std::filesystem::path backup_skip_path(const std::filesystem::path& backup_dir);
std::string record_daily_skip(const std::filesystem::path& backup_dir, const std::string& at,
                              const std::string& reason);

// The status with the number of ".db" files in the directory and the last skip.
// std::filesystem errors while walking the directory raise.
BackupStatus backup_summary(const std::filesystem::path& backup_dir);

}  // namespace vantri
