/*
 * Recognises SQLite's damage codes on a connection and keeps the first finding with its time for
 * later readers.
 */
#include "core/database_damage.h"

#include "core/logger.h"
#include "core/time_text.h"

#include <sqlite3.h>

namespace vantri {

bool connection_reports_damage(sqlite3* db) {
    if (db == nullptr) return false;
    // The low byte of an extended code is its primary code: SQLITE_CORRUPT_INDEX, 779, masks to
    // 11, SQLITE_CORRUPT.
    const int primary = sqlite3_extended_errcode(db) & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void raise_if_damage(sqlite3* db, const std::string& message) {
    if (connection_reports_damage(db)) throw AppError("DB_CORRUPT", message);
}

void DatabaseDamage::note(std::string_view finding) {
    {
        std::lock_guard lock(mutex_);
        // Later findings are dropped, so text and time stay those of the first.
        if (found_.load()) return;
        finding_ = std::string(finding);
        found_at_ = now_text();
        found_.store(true);
    }
    log_error("数据库文件已损坏: " + std::string(finding));
}

std::string DatabaseDamage::finding() const {
    std::lock_guard lock(mutex_);
    return finding_;
}

std::string DatabaseDamage::found_at() const {
    std::lock_guard lock(mutex_);
    return found_at_;
}

}  // namespace vantri
