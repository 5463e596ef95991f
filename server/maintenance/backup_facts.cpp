/*
 * Answers from a directory count, a constant and a trial write transaction that is rolled back.
 */
#include "maintenance/backup_facts.h"

#include "core/db.h"
#include "core/sql_exec.h"

namespace vantri {

BackupStatus backup_summary(const std::filesystem::path& backup_dir) {
    BackupStatus status;
    if (!std::filesystem::is_directory(backup_dir)) return status;
    for (const auto& entry : std::filesystem::directory_iterator(backup_dir)) {
        // Compares the whole extension: "a.db-wal" has ".db-wal" and is not counted.
        if (entry.is_regular_file() && entry.path().extension() == ".db") ++status.file_count;
    }
    return status;
}

bool daily_backup_due(const std::filesystem::path&) { return true; }

bool database_writable(Db& db) {
    bool writable = false;
    try {
        db.with_writer([&](sqlite3* conn) {
            // IMMEDIATE asks for the write lock now; a plain BEGIN would put that off until the
            // first write.
            exec_sql(conn, "BEGIN IMMEDIATE;");
            exec_sql(conn, "ROLLBACK;");
            writable = true;
        });
    } catch (...) {
        writable = false;
    }
    return writable;
}

}  // namespace vantri
