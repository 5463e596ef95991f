// Opening a SQLite connection with the settings every connection of this program must
// have: serialised mode, double-quoted string literals refused (in DML and DDL),
// foreign keys enforced, extension loading off, a wait of kBusyWait for a database
// that another connection or process holds locked, and a statement cache (see
// core/db/statement_cache.h) that is finalized before the connection closes. The first
// opening turns SQLite's memory statistics off for the whole process. Db opens its connections through
// this; code that needs its own short-lived connection (checking or restoring a backup
// file) uses it too instead of calling sqlite3_open_v2 itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

struct sqlite3;

namespace vantri {

struct SqliteCloser {
    void operator()(sqlite3* db) const;
};

// An owned connection, closed when it goes out of scope.
using Connection = std::unique_ptr<sqlite3, SqliteCloser>;

// How long every connection waits for a database that another connection (of this or
// another process) holds locked before a statement fails with DB_BUSY (core/db/sql_exec.h).
inline constexpr std::chrono::milliseconds kBusyWait{5000};

enum class OpenMode {
    read_only,          // SQLITE_OPEN_READONLY
    read_write,         // SQLITE_OPEN_READWRITE; the file must exist
    read_write_create,  // SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
};

// Raises AppError "DB_OPEN" ("打开数据库失败: " + SQLite's text) when the file cannot be
// opened or a setting cannot be applied. No PRAGMA beyond foreign_keys is run: journal
// mode, synchronous and the like are the caller's.
Connection open_connection(const std::filesystem::path& file, OpenMode mode);

}  // namespace vantri
