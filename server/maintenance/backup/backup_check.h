// Checks on any backup file, made on a read-only connection of their own: that it is an
// intact SQLite file, which schema version it records, and whether a backup of a live
// database records that database's version. Used by the backups and by the restore.
#pragma once

#include "core/db/connection.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vantri {

// A read-only connection to a backup file. A file in WAL format (a copy of a live
// database) makes SQLite create -wal and -shm files beside it even when reading (beside
// the link's target when the file is a symbolic link); those that were not there when it
// opened are removed again when the reader closes, but only while no other connection has
// the file open and when no other program committed into the -wal meanwhile. Its statements
// stop (SQLITE_INTERRUPT) once backups are interrupted (backup_interrupt.h): the stop of
// the process does not wait for a check of a large file.
class BackupReader {
public:
    // AppError "DB_OPEN" when the file cannot be opened.
    explicit BackupReader(const std::filesystem::path& file);
    ~BackupReader();
    BackupReader(const BackupReader&) = delete;
    BackupReader& operator=(const BackupReader&) = delete;

    sqlite3* get() const { return conn_.get(); }

private:
    Connection conn_;
    std::filesystem::path database_;           // the file as SQLite opened it, links resolved
    std::vector<std::filesystem::path> made_;  // its companions that were absent at the open
};

// The reason SQLite's last call on `conn` failed, on the backup file or copy `file`, in the
// product's words: a full disk (also an I/O error while the file's disk has no room left for
// the -wal and -shm that reading a WAL-format file makes beside it), a damaged file, a file
// another program holds, a disk that failed to read or write; SQLite's own text otherwise.
std::string backup_failure_reason(sqlite3* conn, const std::filesystem::path& file);

// Returns when the file exists and PRAGMA integrity_check answers "ok". Otherwise
// AppError "BACKUP_NOT_FOUND" "备份文件不存在：<path>" or "BACKUP_INVALID" with
// "无法打开备份：…" (a file another program holds without sharing it:
// "无法打开备份：文件被另一个程序占用：<path>"), "备份文件无法读取：" and
// backup_failure_reason, or "备份完整性检查失败：<first row>".
void verify_backup_integrity(const std::filesystem::path& file);

// The larger of MAX(schema_migration.version) and PRAGMA user_version; 0 when the file
// records neither (a query that fails counts as nothing recorded). AppError
// "BACKUP_INVALID" "无法打开备份文件：<path>" when it cannot be opened.
int backup_schema_version(const std::filesystem::path& file);

// backup_schema_version of the database the connection reads.
int schema_version_of(sqlite3* conn);

// The program's latest schema version when the file records `source_version`, which is
// above 0 and not above the latest. Otherwise AppError "BACKUP_SCHEMA_UNKNOWN" (naming
// the file name only), "BACKUP_SCHEMA_MISMATCH" or "BACKUP_SCHEMA_TOO_NEW".
int verify_backup_schema(const std::filesystem::path& file, int source_version);

// Whether the connection's database has a table of that name.
bool table_exists(sqlite3* conn, std::string_view table);

// Whether the connection's database has that table with a column of that name.
bool column_exists(sqlite3* conn, std::string_view table, std::string_view column);

}  // namespace vantri
