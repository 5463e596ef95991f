// The nine routes of master-data files: one import, export and template route per row of
// kMasterIoEntities.
#include "core/db/db.h"
#include "exchange/import_json.h"
#include "exchange/import_names.h"
#include "exchange/master_columns.h"
#include "exchange/master_export.h"
#include "exchange/master_import.h"
#include "exchange/route_registrars.h"
#include "export/csv.h"
#include "export/downloads.h"
#include "export/xlsx_writer.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "masterdata/master_io.h"

#include <string>
#include <utility>

namespace vantri {

namespace {

// The captions go through the same row writer as the data, so both get the same CSV treatment.
std::string table_csv(const MasterFileTable& table) {
    std::string text;
    csv_append_row(text, table.columns);
    for (const auto& row : table.rows) csv_append_row(text, row);
    return text;
}

std::string table_xlsx(const MasterFileTable& table, const char* label) {
    Sheet sheet(label);
    sheet.add_header(table.columns);
    for (const auto& row : table.rows) sheet.add_text_row(row);
    return build_xlsx_bytes(sheet);
}

// The handler keeps a reference to db, which must outlive it, and its own copy of the backup
// directory.
Handler import_handler(Db& db, std::filesystem::path backups_dir, MasterKind kind) {
    return [&db, backups_dir = std::move(backups_dir), kind](const httplib::Request& req, httplib::Response& res) {
        const ImportReport report = import_master(db, kind, req.body, import_file_name(req), backups_dir);
        // Problems in rows come back as a report with status 400 and the same JSON form as a
        // success. A failure of the file as a whole is thrown by import_master and leaves the
        // handler before this line.
        send_json(res, report.errors.empty() ? 200 : 400, import_result_to_json(report));
    };
}

// The table is read anew for each request, and the format is chosen only once it is complete, so
// CSV and workbook carry the same cells.
Handler export_handler(Db& db, const MasterIoEntity& entity) {
    return [&db, entity](const httplib::Request& req, httplib::Response& res) {
        const MasterFileTable table = export_master(db, entity.kind);
        const std::string stem = std::string(entity.file_stem) + "-" + date_stamp();
        if (format_is_csv(req)) {
            send_csv(res, stem + ".csv", table_csv(table));
        } else {
            send_xlsx_bytes(res, stem + ".xlsx", table_xlsx(table, entity.label));
        }
    };
}

// Needs no database: the table holds captions only and is sent as a workbook whatever the request
// asks for. The file is named after the kind key, as in supplier-import-template.xlsx, not after
// the entity's file_stem.
Handler template_handler(const MasterIoEntity& entity) {
    return [entity](const httplib::Request&, httplib::Response& res) {
        send_xlsx_bytes(res, std::string(master_kind_key(entity.kind)) + "-import-template.xlsx",
                        table_xlsx(master_template(entity.kind), entity.label));
    };
}

}  // namespace

RouteList master_file_routes(Db& db, std::filesystem::path backups_dir) {
    RouteList routes;
    for (const MasterIoEntity& entity : kMasterIoEntities) {
        const std::string base = entity.base_path;
        // backups_dir is copied for each entity; moving it here would leave the later import
        // handlers without their directory. Import asks for the write permission, while export and
        // template need only the read one.
        routes.push_back(
            {Method::Post, base + "/import", entity.write_permission, import_handler(db, backups_dir, entity.kind)});
        routes.push_back({Method::Get, base + "/export", entity.read_permission, export_handler(db, entity)});
        routes.push_back({Method::Get, base + "/template", entity.read_permission, template_handler(entity)});
    }
    return routes;
}

}  // namespace vantri
