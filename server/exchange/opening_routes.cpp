// The three routes of the opening balances, all under "opening.write": the status of the
// four kinds, an empty template per kind and the import of a sheet (the raw workbook as the
// body, its percent-encoded name in "X-File-Name").
#include "core/app_error.h"
#include "core/db/db.h"
#include "exchange/import_names.h"
#include "exchange/opening_blocker.h"
#include "exchange/opening_import.h"
#include "exchange/opening_json.h"
#include "exchange/route_registrars.h"
#include "export/downloads.h"
#include "export/xlsx_writer.h"
#include "http/route_helpers.h"

#include <string>
#include <utility>

namespace vantri {

namespace {

// One permission covers all three routes, reading the status included.
constexpr const char* kPermission = "opening.write";

// Takes the kind from the first capture group of the route. Without a group the key is empty,
// matches no kind and ends in the same NOT_FOUND as an unknown key.
OpeningKind path_kind(const httplib::Request& req) {
    const auto kind = opening_kind_of(req.matches.size() > 1 ? req.matches[1].str() : std::string());
    if (!kind) throw AppError("NOT_FOUND", "未知期初类型");
    return *kind;
}

// The handler keeps a reference to the database, which must outlive the routes.
Handler status_handler(Db& db) {
    return [&db](const httplib::Request&, httplib::Response& res) {
        nlohmann::json kinds = nlohmann::json::array();
        for (const OpeningKind kind : kOpeningKinds) {
            // Each kind is read in its own transaction, so the four answers may reflect slightly
            // different moments. The import checks again, so "allowed" is a hint and no
            // reservation.
            const std::string reason = opening_blocker(db, kind);
            kinds.push_back({{"kind", opening_kind_key(kind)},
                             {"label", opening_kind_label(kind)},
                             {"allowed", reason.empty()},
                             {"reason", reason}});
        }
        send_json(res, kinds);
    };
}

Handler template_handler() {
    return [](const httplib::Request& req, httplib::Response& res) {
        const OpeningKind kind = path_kind(req);
        Sheet sheet{std::string(opening_kind_label(kind))};
        // The header is the full list, optional due date included, in the order of
        // opening_columns.
        sheet.add_header(opening_columns(kind));
        send_xlsx_bytes(res, std::string(opening_kind_key(kind)) + "-opening-template.xlsx", build_xlsx_bytes(sheet));
    };
}

// The handler owns its copy of the directory path, as it runs long after this function has
// returned.
Handler import_handler(Db& db, std::filesystem::path backups_dir) {
    return [&db, backups_dir = std::move(backups_dir)](const httplib::Request& req, httplib::Response& res) {
        const OpeningReport report = import_opening(db, path_kind(req), req.body, import_file_name(req), backups_dir);
        // A refused kind or bad rows answer 400 with the full report as the body; failures of the
        // file as a whole leave import_opening as an AppError and do not reach this line.
        send_json(res, report.errors.empty() ? 200 : 400, opening_result_to_json(report));
    };
}

}  // namespace

// The alternatives in the two patterns must match the keys of opening_kind_key: a kind missing
// from them is not routed at all, whatever opening_kind_of accepts.
RouteList opening_routes(Db& db, std::filesystem::path backups_dir) {
    return {
        {Method::Get, "/api/openings/status", kPermission, status_handler(db)},
        {Method::Get, "/api/openings/(stock|receivable|payable|fund)/template", kPermission, template_handler()},
        {Method::Post, "/api/openings/(stock|receivable|payable|fund)/import", kPermission,
         import_handler(db, std::move(backups_dir))},
    };
}

}  // namespace vantri
