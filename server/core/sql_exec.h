// Running SQL text on a connection without reading results, and SQLite's error text.
// exec_sql runs every statement of the text and raises AppError "DB_EXEC"
// ("SQL 执行失败: " + SQLite's message + " | " + the SQL text) on failure.
#pragma once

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

}  // namespace vantri
