// The master-data import: one uploaded .xlsx workbook of items, suppliers or customers,
// written all or nothing. Every row is checked first and every problem returned; only a
// file without problems is written, after a backup of the database, in one write
// transaction with one audit row. Matching is by code; an empty cell never clears a value.
// Runs on a request thread; two imports at once serialise on the writer connection. The
// write changes only the cells the file gives, over each record as stored when it is
// written, so an edit saved by another request between the checks and the write keeps
// every field the file leaves alone; a record deleted or given another code, or a new
// code or barcode taken, in that gap fails the write and rolls it back (the backup file
// stays).
#pragma once

#include "core/db/db.h"
#include "exchange/import_report.h"
#include "exchange/import_steps.h"
#include "masterdata/master_io.h"

#include <filesystem>
#include <string_view>

namespace vantri {

// Raises AppError for the file as a whole: "IMPORT_INVALID" (empty, unreadable, bad
// header), "IMPORT_TOO_LARGE" (over 5 MiB or 5,000 data rows), the backup's failure, or a
// failure while writing. Problems of rows come back in the report, with nothing written.
// `file_name` is used only in the audit row.
ImportReport import_master(Db& db, MasterKind kind, std::string_view content, std::string_view file_name,
                           const std::filesystem::path& backups_dir);

}  // namespace vantri
