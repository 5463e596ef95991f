// What the health answer reports about backups: the last recorded backup run of a
// backup directory, whether today's daily backup is still due, and whether the live
// database accepts a write now.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantri {

class Db;

struct BackupStatus {
    std::string last_success_at;
    std::string last_success_file;
    std::uint64_t last_success_bytes = 0;
    std::int32_t schema_version = 0;
    std::string last_failure_at;
    std::string last_failure_reason;
    std::uint64_t file_count = 0;  // ".db" files in the backup directory
};

// No backup run is recorded yet (the backup runs are not built), so only the count
// of ".db" files in the directory is filled.
BackupStatus backup_summary(const std::filesystem::path& backup_dir);

// Due while no backup has been made today; with no backup runs built it always is.
bool daily_backup_due(const std::filesystem::path& backup_dir);

// BEGIN IMMEDIATE then ROLLBACK on the writer; false when either fails.
bool database_writable(Db& db);

}  // namespace vantri
