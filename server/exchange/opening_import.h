// The opening-balance import: one uploaded sheet of opening stock, receivables, payables or
// fund-account balances, each kind loaded once (see opening_blocker.h). The whole sheet is
// checked first and every row problem returned; only a sheet without problems is written,
// after a backup "app-<stamp>-pre-opening-<kind key>.db", in one write transaction with one
// audit row. The blocker and the rows are checked again inside that transaction, so of two
// imports of a kind running at once exactly one writes, the other answering the blocker
// like a later import; and a row whose account, partner, warehouse or item another user
// deleted, disabled or recoded after the first checks gets its row error then, with nothing
// written. A wrong import is undone by restoring its backup.
#pragma once

#include "core/db/db.h"
#include "exchange/column_map.h"
#include "exchange/import_report.h"
#include "exchange/opening_kinds.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

// A report with errors has written nothing: inserted 0, backup empty, doc_nos empty.
struct OpeningReport {
    int inserted = 0;                   // rows written; for stock the document lines
    std::string backup;                 // file name without directory
    std::vector<std::string> doc_nos;   // stock: the documents created, in creation order
    std::vector<ImportError> errors;    // the blocker alone (row 1), or every row problem in sheet order
};

// Raises AppError for the file as a whole ("IMPORT_INVALID", "IMPORT_TOO_LARGE", the
// reader's and the header mapping's errors), for the backup's failure and for a failure
// while writing (nothing written then). `file_name` is used only in the audit row; empty
// gives the kind's own name.
OpeningReport import_opening(Db& db, OpeningKind kind, std::string_view content, std::string_view file_name,
                             const std::filesystem::path& backups_dir);

// The kinds after the file has been read and its header mapped.
OpeningReport import_fund(Db& db, const SheetTable& sheet, const ColumnMap& columns, std::string_view file_name,
                          const std::filesystem::path& backups_dir);
// `kind` is receivable or payable.
OpeningReport import_receivable_payable(Db& db, OpeningKind kind, const SheetTable& sheet, const ColumnMap& columns,
                                        std::string_view file_name, const std::filesystem::path& backups_dir);

// The tag of the safety backup: "pre-opening-<kind key>" (import_steps.h).
std::string opening_backup_tag(OpeningKind kind);

}  // namespace vantri
