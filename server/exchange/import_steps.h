// The steps that every spreadsheet import (master data and opening balances) takes before
// it writes: reading the uploaded workbook within the upload limits, and the safety backup
// of the database whose file name the answer reports, made for a write that then begins.
#pragma once

#include "core/db/db.h"
#include "exchange/xlsx_reader.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vantri {

inline constexpr std::size_t kImportMaxBytes = 5'242'880;
inline constexpr std::size_t kImportMaxRows = 5'000;

// The first worksheet of the upload. Empty content: "IMPORT_INVALID" "请选择要导入的 .xlsx
// 文件"; over 5 MiB or over 5,000 data rows: "IMPORT_TOO_LARGE"; an unreadable workbook:
// the reader's "IMPORT_INVALID". `captions` is how many captions the import accepts: the
// reader keeps no cells of a sheet wider than that, which the header mapping refuses.
SheetTable read_import_sheet(std::string_view content, std::size_t captions);

// Backs the database up as "app-<stamp>-<tag>.db" in backups_dir (empty: "backups" beside
// the database), then runs `write` in one write transaction. The backup holds every commit
// made before it began; a commit of another user or program between the backup and the
// write is not in it (the backup runs outside the write so that others' saves and a stop
// never wait for a copy of the whole database). A backup that the stop of the program
// interrupts raises its "BACKUP_INTERRUPTED" as it is; every other failure of the backup
// becomes "导入前自动备份失败，已中止：" + its message, with its code when it was
// BACKUP_DIR_UNWRITABLE or the full disk's, else BACKUP_FAILED, and nothing is written.
// A write that never begins (the database held by another program past the busy wait)
// removes the backup made for it, so an attempt that wrote nothing leaves no file behind;
// once the write has begun the backup stays, whatever becomes of the write. Answers the
// backup's file name; raises what the backup or the write raised.
std::string backup_then_write(Db& db, const std::filesystem::path& backups_dir, std::string_view tag,
                              const DbCallback& write);

// For tests that land another user's change after an import's checks and before its write:
// `hook` runs once per import, on its thread, after its backup and right before its write
// transaction begins. An empty function removes it.
void set_import_write_hook(std::function<void()> hook);

}  // namespace vantri
