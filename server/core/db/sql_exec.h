// Running SQL text on a connection without reading results, SQLite's error text, and the
// one rule that turns a failed SQLite call into an AppError.
// exec_sql runs every statement of the text and raises AppError "DB_EXEC"
// ("SQL 执行失败: " + SQLite's message + " | " + the SQL text) on failure, or the error
// sqlite_failure gives for a failure that is not the statement's (a damaged file, a
// full disk).
#pragma once

#include "core/app_error.h"

#include <string>
#include <string_view>

struct sqlite3;

namespace vantri {

void exec_sql(sqlite3* db, std::string_view sql);

// "ROLLBACK;" whose own failure is swallowed, so that the error that caused the
// rollback is the one the caller sees.
void rollback_quietly(sqlite3* db);

// sqlite3_errmsg of the connection, or "unknown sqlite error" without one.
std::string sqlite_error_text(sqlite3* db);

// A database that another connection or program still held locked once the connection's
// busy wait (kBusyWait, core/db/connection.h) had run out.
inline constexpr std::string_view kDatabaseBusyCode = "DB_BUSY";
inline constexpr std::string_view kDatabaseBusyMessage = "数据库正被其他程序占用，请稍后重试";

// The error for SQLite result code `rc` on db. A failure of the machine rather than of
// the statement gets its own error: a damaged file (SQLITE_CORRUPT, SQLITE_NOTADB) is
// AppError("DB_CORRUPT", message), which the Db answers with its fixed sentence
// (core/db/database_damage.h); a full disk (SQLITE_FULL, or an I/O error from a write that
// found no space) is disk_full_error of the database file (core/disk_full.h) and never
// quotes SQL; a database held locked by someone else (SQLITE_BUSY, SQLITE_LOCKED) is
// AppError(kDatabaseBusyCode, kDatabaseBusyMessage), quoting neither SQLite nor the SQL;
// a write on a connection that SQLite could only open read-only is that busy error too when
// another program holds the file without write sharing (Windows; the message names the
// file), else AppError("DB_READONLY") naming the file.
// Any other failure is AppError(code, message).
AppError sqlite_failure(sqlite3* db, int rc, std::string code, std::string message);

}  // namespace vantri
