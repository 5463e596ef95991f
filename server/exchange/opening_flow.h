// The steps every opening kind takes once its sheet is read: the blocker and the row checks
// in one read transaction; when nothing is wrong, the backup; then, in one write
// transaction, the blocker and the row checks again (an import of the same kind may have
// written meanwhile, another user deleted an account or disabled an item the rows name)
// and, when they still pass, the kind's rows as that second pass accepted them with their
// audit row. A row that fails the second pass is reported in the kind's own words and
// nothing is written. For the import files of the opening kinds only.
#pragma once

#include "core/db/db.h"
#include "exchange/import_names.h"
#include "exchange/import_steps.h"
#include "exchange/opening_blocker.h"
#include "exchange/opening_import.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

// The name a kind's refusal stands under and its audit row's file name is made of: the
// kind's label, "期初" for receivables and payables alike.
inline std::string opening_subject(OpeningKind kind) {
    const bool partners = kind == OpeningKind::receivable || kind == OpeningKind::payable;
    return std::string(partners ? "期初" : opening_kind_label(kind));
}

// True and the row-1 error in the report when the kind is refused.
inline bool report_opening_blocker(sqlite3* conn, OpeningKind kind, OpeningReport& report) {
    const std::string reason = opening_blocker_query(conn, kind);
    if (reason.empty()) return false;
    report.errors.push_back(ImportError{1, opening_subject(kind), reason + std::string(kOpeningRefusalSuffix)});
    return true;
}

// validate(conn, report) → the accepted records (row problems go into the report), run on
// the read connection and again on the writer; write(conn, records, report, audit name)
// writes what the writer's pass accepted and the audit row.
template <class Validate, class Write>
OpeningReport run_opening_import(Db& db, OpeningKind kind, std::string_view file_name,
                                 const std::filesystem::path& backups_dir, Validate validate, Write write) {
    OpeningReport report;
    db.read([&](sqlite3* conn) {
        if (!report_opening_blocker(conn, kind, report)) validate(conn, report);
    });
    if (!report.errors.empty()) return report;

    const std::string audit_name = file_name.empty() ? opening_subject(kind) + ".xlsx"
                                                     : import_audit_name(file_name);
    const std::string backup = backup_then_write(db, backups_dir, opening_backup_tag(kind), [&](sqlite3* conn) {
        if (report_opening_blocker(conn, kind, report)) return;
        const auto current = validate(conn, report);
        if (!report.errors.empty()) return;
        write(conn, current, report, audit_name);
    });
    if (report.errors.empty()) report.backup = backup;
    return report;
}

}  // namespace vantri
