#include "core/db/connection.h"

#include <sqlite3.h>

#include <mutex>
#include <string>

#include "core/app_error.h"
#include "core/db/sql_exec.h"
#include "core/db/statement_cache.h"
#include "core/text/path_text.h"
#include "platform/file_open_guard.h"

namespace vantri {

namespace {

[[noreturn]] void raise_open_error(const std::string& text) {
    throw AppError("DB_OPEN", "打开数据库失败: " + text);
}

int open_flags(OpenMode mode) {
    switch (mode) {
        case OpenMode::read_only: return SQLITE_OPEN_READONLY;
        case OpenMode::read_write: return SQLITE_OPEN_READWRITE;
        case OpenMode::read_write_create: return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    }
    return SQLITE_OPEN_READONLY;
}

void set_flag(sqlite3* db, int option, int value) {
    if (sqlite3_db_config(db, option, value, nullptr) != SQLITE_OK) {
        raise_open_error(sqlite_error_text(db));
    }
}

// SQLite's memory statistics take a process-wide mutex on every allocation, which
// serialises all connections; nothing here reads them. Only possible before SQLite
// initialises, so it runs once before the first connection opens. SQLite's file opening is
// then made never to wait on what is not a file (platform/file_open_guard.h): a database
// or backup name that another program turned into a pipe fails to open instead of
// holding the process for ever.
void configure_sqlite_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (vfs == nullptr || vfs->iVersion < 3 || vfs->xSetSystemCall == nullptr) return;
        const char* name = platform::file_open_call_name();
        const sqlite3_syscall_ptr original = vfs->xGetSystemCall(vfs, name);
        if (original == nullptr) return;
        vfs->xSetSystemCall(vfs, name,
                            reinterpret_cast<sqlite3_syscall_ptr>(platform::guarded_file_open(
                                reinterpret_cast<platform::SystemCall>(original))));
    });
}

}  // namespace

void SqliteCloser::operator()(sqlite3* db) const {
    detach_statement_cache(db);
    sqlite3_close_v2(db);
}

Connection open_connection(const std::filesystem::path& file, OpenMode mode) {
    configure_sqlite_once();
    const std::string name = path_to_utf8(file);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, open_flags(mode) | SQLITE_OPEN_FULLMUTEX,
                                   nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) raise_open_error(sqlite_error_text(raw));
    attach_statement_cache(raw);

    set_flag(db.get(), SQLITE_DBCONFIG_DQS_DML, 0);
    set_flag(db.get(), SQLITE_DBCONFIG_DQS_DDL, 0);
    set_flag(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0);
    if (sqlite3_busy_timeout(db.get(), static_cast<int>(kBusyWait.count())) != SQLITE_OK) {
        raise_open_error(sqlite_error_text(db.get()));
    }
    try {
        exec_sql(db.get(), "PRAGMA foreign_keys=ON;");
    } catch (const AppError& e) {
        raise_open_error(e.what());
    }
    return db;
}

}  // namespace vantri
