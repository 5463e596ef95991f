/*
 * Runs an import from uploaded bytes to report. The sheet is parsed and its header mapped, the
 * current records are loaded, and the rows are validated against them, with problems collected in
 * the report. Both kinds of rows then pass through validate_then_write, which stops if there are
 * problems and otherwise hands the writing and the audit to backup_then_write as one callback.
 */
#include "exchange/master_import.h"

#include "core/audit.h"
#include "exchange/column_map.h"
#include "exchange/import_names.h"
#include "exchange/import_turn.h"
#include "exchange/item_import.h"
#include "exchange/master_columns.h"
#include "exchange/partner_import.h"

#include <string>

namespace vantri {

namespace {

std::string import_detail(const ImportReport& report) {
    return "批量导入新增 " + std::to_string(report.inserted) + " 条，更新 " + std::to_string(report.updated) + " 条";
}

// Checks every row of the sheet; when none has a problem, backs up and writes them all.
template <class Rows, class Write>
void validate_then_write(Db& db, MasterKind kind, Rows rows, Write write, std::string_view file_name,
                         const std::filesystem::path& backups_dir, ImportReport& report) {
    // The rows were validated by the caller; this test is what keeps a file with even one bad row
    // from being backed up for or written.
    if (!report.errors.empty()) return;
    const std::string audit_name = import_audit_name(file_name);
    report.backup = backup_then_write(db, backups_dir, "pre-import-" + std::string(master_kind_key(kind)),
                                      [&](sqlite3* conn) {
                                          // The write comes first because it fills the counts that
                                          // import_detail puts in the audit text. Both use the
                                          // same connection, so they belong to one transaction.
                                          write(conn, rows, report);
                                          audit(conn, "import", master_kind_key(kind), 0, audit_name,
                                                import_detail(report));
                                      });
}

}  // namespace

ImportReport import_master(Db& db, MasterKind kind, std::string_view content, std::string_view file_name,
                           const std::filesystem::path& backups_dir) {
    // A named local, so that it is held until the function returns; an unnamed temporary would end
    // with its own statement.
    const ImportTurn turn;
    const SheetTable sheet = read_import_sheet(content, master_columns(kind).size());
    const ColumnMap columns = build_column_map(sheet.header, master_columns(kind), required_master_columns(kind));

    ImportReport report;
    if (kind == MasterKind::supplier || kind == MasterKind::customer) {
        const std::vector<PartnerRecord> records = load_partners(db, kind);
        auto rows = validate_partner_rows(sheet, columns, records, report, master_kind_label(kind));
        validate_then_write(
            db, kind, std::move(rows),
            [kind](sqlite3* conn, const auto& valid, ImportReport& counts) {
                write_partner_rows(conn, valid, kind, counts);
            },
            file_name, backups_dir, report);
    } else {
        const std::vector<ItemRecord> items = load_items(db);
        const UnitIndex units = build_unit_index(db);
        const CategoryIndex categories = build_category_index(db);
        auto rows = validate_item_rows(sheet, columns, items, units, categories, report);
        validate_then_write(db, kind, std::move(rows), write_item_rows, file_name, backups_dir, report);
    }
    return report;
}

}  // namespace vantri
