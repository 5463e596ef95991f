#include "core/db/sql_exec.h"

#include <sqlite3.h>

#include "core/disk_full.h"
#include "core/text/path_text.h"
#include "platform/disk_space.h"
#include "platform/file_holder.h"

namespace vantri {

namespace {

std::filesystem::path database_file(sqlite3* db) {
    const char* name = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
    return name != nullptr ? path_from_utf8(name) : std::filesystem::path();
}

// SQLite opens a database it cannot open for writing read-only, without a word: on Windows
// when another program holds the file without write sharing, elsewhere when the file or its
// disk may not be written. The first write then fails; this says why.
AppError read_only_error(const std::filesystem::path& file) {
    const std::string path = path_to_utf8(file);
    if (platform::refusal_by_holder(file, platform::HeldAccess::write)) {
        return AppError(std::string(kDatabaseBusyCode),
                        std::string(kDatabaseBusyMessage) + "（另一个程序打开了数据库文件且不允许写入，本程序只能以只读方式打开它：" +
                            path + "）");
    }
    return AppError("DB_READONLY", "数据库只能以只读方式打开，无法写入（没有写入权限或磁盘只读）：" + path);
}

// Whether the connection is read-only because SQLite could open its file no other way,
// told by a connection of our own that asks for writing: a reader this program opened
// read-only on purpose on a writable file is not.
bool opened_read_only_against_its_will(sqlite3* db) {
    if (db == nullptr || sqlite3_db_readonly(db, "main") != 1) return false;
    const char* name = sqlite3_db_filename(db, "main");
    if (name == nullptr || *name == '\0') return false;
    sqlite3* probe = nullptr;
    const int rc = sqlite3_open_v2(name, &probe, SQLITE_OPEN_READWRITE, nullptr);
    const bool forced = rc != SQLITE_OK || sqlite3_db_readonly(probe, "main") == 1;
    sqlite3_close_v2(probe);
    return forced;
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
        case SQLITE_READONLY:
            if (opened_read_only_against_its_will(db)) return read_only_error(database_file(db));
            break;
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
