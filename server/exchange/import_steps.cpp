#include "exchange/import_steps.h"

#include "core/app_error.h"
#include "core/disk_full.h"
#include "maintenance/backup_file.h"
#include "maintenance/backup_interrupt.h"
#include "core/text/path_text.h"

#include <exception>

namespace vantri {

SheetTable read_import_sheet(std::string_view content, std::size_t captions) {
    if (content.empty()) throw AppError("IMPORT_INVALID", "请选择要导入的 .xlsx 文件");
    if (content.size() > kImportMaxBytes) throw AppError("IMPORT_TOO_LARGE", "文件超过 5MB 上限，请分批导入");
    SheetTable sheet = read_xlsx_sheet(content, kImportMaxRows, captions);
    if (sheet.rows.size() > kImportMaxRows) throw AppError("IMPORT_TOO_LARGE", "单次最多导入 5000 行，请分批导入");
    return sheet;
}

std::string backup_before_writing(Db& db, const std::filesystem::path& backups_dir, std::string_view tag) {
    const std::string prefix = "导入前自动备份失败，已中止：";
    try {
        const std::filesystem::path dir = backups_dir.empty() ? db.path().parent_path() / "backups" : backups_dir;
        return path_to_utf8(backup_database(db, dir, tag).path.filename());
    } catch (const AppError& e) {
        if (is_backup_interruption(e)) throw;
        const bool kept = e.code == "BACKUP_DIR_UNWRITABLE" || e.code == kDiskFullCode;
        throw AppError(kept ? e.code : "BACKUP_FAILED", prefix + e.what());
    } catch (const std::exception& e) {
        throw AppError("BACKUP_FAILED", prefix + e.what());
    }
}

}  // namespace vantri
