/*
 * Guards the start of an import and orders its write. The size limit is checked before the
 * workbook is parsed, the row limit after. The backup must succeed before the write transaction is
 * requested, and a flag set inside that transaction tells a write that never started from one that
 * failed midway. The test hook is shared state behind its own mutex.
 */
#include "exchange/import_steps.h"

#include "core/app_error.h"
#include "core/disk_full.h"
#include "core/logger.h"
#include "maintenance/backup/backup_file.h"
#include "maintenance/backup/backup_interrupt.h"
#include "core/text/path_text.h"

#include <exception>
#include <functional>
#include <mutex>
#include <utility>

namespace vantri {

SheetTable read_import_sheet(std::string_view content, std::size_t captions) {
    if (content.empty()) throw AppError("IMPORT_INVALID", "请选择要导入的 .xlsx 文件");
    if (content.size() > kImportMaxBytes) throw AppError("IMPORT_TOO_LARGE", "文件超过 5MB 上限，请分批导入");
    SheetTable sheet = read_xlsx_sheet(content, kImportMaxRows, captions);
    if (sheet.rows.size() > kImportMaxRows) throw AppError("IMPORT_TOO_LARGE", "单次最多导入 5000 行，请分批导入");
    return sheet;
}

namespace {

std::mutex write_hook_mutex;
std::function<void()> write_hook;

std::filesystem::path import_backup(Db& db, const std::filesystem::path& backups_dir, std::string_view tag) {
    const std::string prefix = "导入前自动备份失败，已中止：";
    try {
        const std::filesystem::path dir = backups_dir.empty() ? db.path().parent_path() / "backups" : backups_dir;
        return backup_database(db, dir, tag).path;
    } catch (const AppError& e) {
        // Rethrown before any wrapping, so callers still see the interruption's own code.
        if (is_backup_interruption(e)) throw;
        const bool kept = e.code == "BACKUP_DIR_UNWRITABLE" || e.code == kDiskFullCode;
        throw AppError(kept ? e.code : "BACKUP_FAILED", prefix + e.what());
    } catch (const std::exception& e) {
        throw AppError("BACKUP_FAILED", prefix + e.what());
    }
}

}  // namespace

void set_import_write_hook(std::function<void()> hook) {
    std::lock_guard lock(write_hook_mutex);
    write_hook = std::move(hook);
}

std::string backup_then_write(Db& db, const std::filesystem::path& backups_dir, std::string_view tag,
                              const DbCallback& write) {
    const std::filesystem::path backup = import_backup(db, backups_dir, tag);
    std::function<void()> hook;
    {
        // Copied under the lock and called outside it, so a slow hook, or one that sets the hook
        // again, does not block on this mutex.
        std::lock_guard lock(write_hook_mutex);
        hook = write_hook;
    }
    if (hook) hook();
    // Set as the first act inside the transaction callback; still false in the catch block means
    // that the callback was not entered.
    bool began = false;
    try {
        db.write([&](sqlite3* conn) {
            began = true;
            write(conn);
        });
    } catch (...) {
        // The name is this call's own: backups are never written over.
        std::error_code ignored;
        // The error_code overload keeps a failed removal from replacing the exception being
        // rethrown. A file already gone returns false with no error, so it logs nothing.
        if (!began && !std::filesystem::remove(backup, ignored) && ignored) {
            log_message(LogLevel::WARN, "导入未能开始写入，其导入前备份未能删除：" + path_to_utf8(backup) + "：" +
                                            ignored.message());
        }
        throw;
    }
    return path_to_utf8(backup.filename());
}

}  // namespace vantri
