/*
 * Opens backup files read-only and judges them by their integrity and recorded schema version.
 * Each file check makes its own BackupReader, which notes the missing companion files when it
 * opens and clears them away when it closes. verify_backup_schema builds on backup_schema_version,
 * which reads through schema_version_of; that one also serves a connection the caller already has.
 * Failed file checks are thrown as AppError, while a version query that fails counts as 0.
 */
#include "maintenance/backup/backup_check.h"

#include "core/app_error.h"
#include "core/db/connection.h"
#include "core/db/migrate.h"
#include "core/db/sql_exec.h"
#include "core/db/stmt.h"
#include "core/file_error_reason.h"
#include "core/text/path_text.h"
#include "maintenance/backup/backup_interrupt.h"
#include "platform/database_unused.h"
#include "platform/disk_space.h"
#include "platform/file_holder.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace vantri {

namespace fs = std::filesystem;

namespace {

// The first column of the first row as an integer; the fallback when there is none or the query fails.
std::int64_t first_int_or(sqlite3* conn, std::string_view sql, std::int64_t fallback) {
    try {
        // A query without a row gives the fallback too, so callers cannot tell it from a failed
        // one.
        Stmt st(conn, sql);
        return st.step() ? st.column_int(0) : fallback;
    } catch (const AppError&) {
        return fallback;
    }
}

// Less room than this beside a WAL-format file, and SQLite cannot make the -shm it reads through.
constexpr std::uint64_t kRoomToRead = 64 * 1024;

}  // namespace

std::string backup_failure_reason(sqlite3* conn, const fs::path& file) {
    const std::string no_space = file_error_reason(std::make_error_code(std::errc::no_space_on_device));
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xff is 10, SQLITE_IOERR. Without the mask the detailed I/O codes would fall to the default
    // case.
    switch (sqlite3_extended_errcode(conn) & 0xff) {
        case SQLITE_FULL:
            return no_space;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return "文件已损坏或不是数据库";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return std::string(kDatabaseBusyMessage);
        case SQLITE_IOERR: {
            if (platform::is_no_space_error(sqlite3_system_errno(conn))) return no_space;
            const std::optional<std::uint64_t> room = platform::free_bytes(file.parent_path());
            // Reached when the system error does not itself say that the disk is full. An unknown
            // amount of free room is not taken for a full disk.
            if (room && *room < kRoomToRead) return no_space + "（读取时无法在文件旁建立临时文件）";
            return file_error_reason(std::make_error_code(std::errc::io_error));
        }
        default:
            return sqlite_error_text(conn);
    }
}

BackupReader::BackupReader(const fs::path& file) {
    conn_ = open_connection(file, OpenMode::read_only);
    // Nothing is read before this point, so SQLite has made no companion yet.
    database_ = path_from_utf8(sqlite3_db_filename(conn_.get(), "main"));
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path companion = database_;
        companion += suffix;
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as present. A status
        // that could not be read is not not_found either, and such a companion is never removed.
        if (fs::symlink_status(companion, ec).type() == fs::file_type::not_found) made_.push_back(companion);
    }
    stop_with_backups(conn_.get());
}

BackupReader::~BackupReader() {
    // The reader's own connection must be closed first, or it would itself keep the database in
    // use during the check below.
    conn_.reset();
    if (made_.empty()) return;
    platform::with_database_unused(database_, [this] {
        for (const fs::path& companion : made_) {
            // This reader writes nothing into a -wal: frames in it are another program's commit.
            std::error_code ec;
            // On an error file_size returns the largest value, so the size test alone would pass
            // for a missing -wal; ec is tested after it. This loop ends before the first removal,
            // so a -wal with content keeps its -shm too.
            if (companion.native().ends_with(fs::path("-wal").native()) && fs::file_size(companion, ec) > 0 && !ec) {
                return;
            }
        }
        for (const fs::path& companion : made_) {
            std::error_code ignored;
            fs::remove(companion, ignored);
        }
    });
}

void verify_backup_integrity(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) throw AppError("BACKUP_NOT_FOUND", "备份文件不存在：" + path_to_utf8(file));
    // Declared outside the try block because the reader must outlive it: the check below and its
    // error text both use the connection.
    std::unique_ptr<BackupReader> conn;
    try {
        conn = std::make_unique<BackupReader>(file);
    } catch (const AppError& e) {
        // A file another program holds without sharing it (Windows) is named as such.
        if (const std::error_code held = platform::refusal_by_holder(file, platform::HeldAccess::read_as_database)) {
            throw AppError("BACKUP_INVALID", "无法打开备份：" + file_error_reason(held) + "：" + path_to_utf8(file));
        }
        throw AppError("BACKUP_INVALID", std::string("无法打开备份：") + e.what());
    }
    std::string result;
    try {
        Stmt st(conn->get(), "PRAGMA integrity_check;");
        // A sound file gives the single row "ok"; a damaged one gives rows of problems, of which
        // the first is reported. Without a row, result stays empty and the check fails.
        if (st.step()) result = st.column_text(0);
    } catch (const AppError&) {
        throw AppError("BACKUP_INVALID", "备份文件无法读取：" + backup_failure_reason(conn->get(), file));
    } catch (...) {
        throw AppError("BACKUP_INVALID", "备份文件无法读取");
    }
    if (result != "ok") throw AppError("BACKUP_INVALID", "备份完整性检查失败：" + result);
}

int backup_schema_version(const fs::path& file) {
    std::unique_ptr<BackupReader> conn;
    try {
        conn = std::make_unique<BackupReader>(file);
    } catch (const AppError&) {
        throw AppError("BACKUP_INVALID", "无法打开备份文件：" + path_to_utf8(file));
    }
    return schema_version_of(conn->get());
}

int schema_version_of(sqlite3* conn) {
    // MAX over an empty table is NULL, which COALESCE turns into 0; a missing table makes the
    // query fail and gives the fallback 0. With 12 recorded here and a user_version of 0, the
    // result is 12.
    const std::int64_t recorded = first_int_or(conn, "SELECT COALESCE(MAX(version), 0) FROM schema_migration;", 0);
    const std::int64_t user_version = first_int_or(conn, "PRAGMA user_version;", 0);
    return static_cast<int>(std::max(recorded, user_version));
}

int verify_backup_schema(const fs::path& file, int source_version) {
    const int version = backup_schema_version(file);
    const int latest = latest_schema_version();
    if (version <= 0) {
        throw AppError("BACKUP_SCHEMA_UNKNOWN",
                       "备份未记录有效的数据库结构版本，不可用于恢复：" + path_to_utf8(file.filename()));
    }
    // This test comes before the one against latest, so a backup at 9 of a source at 8 is a
    // mismatch even when latest is 8. BACKUP_SCHEMA_TOO_NEW is left for a source that is itself
    // newer than the program.
    if (version != source_version) {
        throw AppError("BACKUP_SCHEMA_MISMATCH", "备份记录的数据库结构版本为 v" + std::to_string(version) + "，与源库 v" +
                                                     std::to_string(source_version) + " 不一致，已判定该备份不可用。");
    }
    if (version > latest) {
        throw AppError("BACKUP_SCHEMA_TOO_NEW", "备份的数据库结构版本为 v" + std::to_string(version) +
                                                    "，高于当前程序支持的 v" + std::to_string(latest) +
                                                    "，已判定该备份不可用。");
    }
    // The backup may be older than this: with file and source both at 7 and latest at 9, the
    // result is 9.
    return latest;
}

bool table_exists(sqlite3* conn, std::string_view table) {
    Stmt st(conn, R"(SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?;)");
    st.bind_text(1, table);
    // COUNT(*) gives a row even when nothing matches, so the count decides. The name comparison is
    // case-sensitive.
    return st.step() && st.column_int(0) > 0;
}

bool column_exists(sqlite3* conn, std::string_view table, std::string_view column) {
    Stmt st(conn, R"(SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?;)");
    st.bind_text(1, table).bind_text(2, column);
    return st.step() && st.column_int(0) > 0;
}

}  // namespace vantri
