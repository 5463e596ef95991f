#include "maintenance/backup/backup_check.h"

#include "core/app_error.h"
#include "core/db/connection.h"
#include "core/db/migrate.h"
#include "core/db/stmt.h"
#include "core/file_error_reason.h"
#include "core/text/path_text.h"
#include "maintenance/backup/backup_interrupt.h"
#include "platform/file_holder.h"

#include <algorithm>
#include <memory>
#include <string>

namespace vantri {

namespace fs = std::filesystem;

namespace {

// The first column of the first row as an integer; the fallback when there is none or the query fails.
std::int64_t first_int_or(sqlite3* conn, std::string_view sql, std::int64_t fallback) {
    try {
        Stmt st(conn, sql);
        return st.step() ? st.column_int(0) : fallback;
    } catch (const AppError&) {
        return fallback;
    }
}

}  // namespace

BackupReader::BackupReader(const fs::path& file) {
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path companion = file;
        companion += suffix;
        std::error_code ec;
        if (!fs::exists(companion, ec) && !ec) made_.push_back(companion);
    }
    conn_ = open_connection(file, OpenMode::read_only);
    stop_with_backups(conn_.get());
}

BackupReader::~BackupReader() {
    conn_.reset();
    for (const fs::path& companion : made_) {
        std::error_code ignored;
        fs::remove(companion, ignored);
    }
}

void verify_backup_integrity(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) throw AppError("BACKUP_NOT_FOUND", "备份文件不存在：" + path_to_utf8(file));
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
        if (st.step()) result = st.column_text(0);
    } catch (const AppError& e) {
        throw AppError("BACKUP_INVALID", std::string("备份文件无法读取：") + e.what());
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
    const std::int64_t recorded = first_int_or(conn->get(), "SELECT COALESCE(MAX(version), 0) FROM schema_migration;", 0);
    const std::int64_t user_version = first_int_or(conn->get(), "PRAGMA user_version;", 0);
    return static_cast<int>(std::max(recorded, user_version));
}

int verify_backup_schema(const fs::path& file, int source_version) {
    const int version = backup_schema_version(file);
    const int latest = latest_schema_version();
    if (version <= 0) {
        throw AppError("BACKUP_SCHEMA_UNKNOWN",
                       "备份未记录有效的数据库结构版本，不可用于恢复：" + path_to_utf8(file.filename()));
    }
    if (version != source_version) {
        throw AppError("BACKUP_SCHEMA_MISMATCH", "备份记录的数据库结构版本为 v" + std::to_string(version) + "，与源库 v" +
                                                     std::to_string(source_version) + " 不一致，已判定该备份不可用。");
    }
    if (version > latest) {
        throw AppError("BACKUP_SCHEMA_TOO_NEW", "备份的数据库结构版本为 v" + std::to_string(version) +
                                                    "，高于当前程序支持的 v" + std::to_string(latest) +
                                                    "，已判定该备份不可用。");
    }
    return latest;
}

bool table_exists(sqlite3* conn, std::string_view table) {
    Stmt st(conn, R"(SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?;)");
    st.bind_text(1, table);
    return st.step() && st.column_int(0) > 0;
}

}  // namespace vantri
