/*
 * Runs SQL through sqlite3_exec and turns its failures into exceptions that carry the SQL text.
 */
#include "core/sql_exec.h"

#include <sqlite3.h>

#include "core/app_error.h"
#include "core/database_damage.h"

namespace vantri {

void exec_sql(sqlite3* db, std::string_view sql) {
    // sqlite3_exec needs a terminating null, which a string_view does not promise.
    const std::string text(sql);
    char* err = nullptr;
    if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // Copied before sqlite3_free releases SQLite's buffer; freeing null does nothing.
        std::string message = err != nullptr ? std::string(err) : sqlite_error_text(db);
        sqlite3_free(err);
        // DB_EXEC is thrown only if this returns.
        raise_if_damage(db, "SQL 执行失败: " + message + " | " + text);
        throw AppError("DB_EXEC", "SQL 执行失败: " + message + " | " + text);
    }
}

void rollback_quietly(sqlite3* db) {
    try {
        exec_sql(db, "ROLLBACK;");
    } catch (...) {
    }
}

std::string sqlite_error_text(sqlite3* db) {
    if (db == nullptr) return "unknown sqlite error";
    return sqlite3_errmsg(db);
}

}  // namespace vantri
