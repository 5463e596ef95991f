#include "core/db/sql_exec.h"

#include <sqlite3.h>

#include "core/disk_full.h"
#include "core/text/path_text.h"
#include "platform/disk_space.h"

namespace vantri {

namespace {

std::filesystem::path database_file(sqlite3* db) {
    const char* name = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
    return name != nullptr ? path_from_utf8(name) : std::filesystem::path();
}

}  // namespace

AppError sqlite_failure(sqlite3* db, int rc, std::string code, std::string message) {
    switch (rc & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return AppError("DB_CORRUPT", std::move(message));
        case SQLITE_FULL:
            return disk_full_error(database_file(db));
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return AppError(std::string(kDatabaseBusyCode), std::string(kDatabaseBusyMessage));
        case SQLITE_IOERR:
            if (db != nullptr && platform::is_no_space_error(sqlite3_system_errno(db))) {
                return disk_full_error(database_file(db));
            }
            break;
        default:
            break;
    }
    return AppError(std::move(code), std::move(message));
}

void exec_sql(sqlite3* db, std::string_view sql) {
    const std::string text(sql);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string message = err != nullptr ? std::string(err) : sqlite_error_text(db);
        sqlite3_free(err);
        throw sqlite_failure(db, rc, "DB_EXEC", "SQL 执行失败: " + message + " | " + text);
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
