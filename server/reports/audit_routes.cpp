// GET /api/audit-logs (one page, newest first) and GET /api/audit-logs/export (every
// matching row as CSV, or XLSX for format=xlsx), both for "audit.read".
#include "reports/route_registrars.h"

#include "core/audit.h"
#include "core/text/time_text.h"
#include "export/csv.h"
#include "export/downloads.h"
#include "export/xlsx_writer.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "reports/audit_export.h"

#include <nlohmann/json.hpp>

namespace vantri {

namespace {

constexpr const char* kTitle = "审计日志";

// The block written above the column headings in both formats. The count is passed in, so the rows
// must be read first; the empty last row sets the block apart from the table.
std::vector<std::vector<std::string>> block_rows(const AuditFilter& filter, std::size_t count) {
    return {{"报表", kTitle}, {"筛选条件", audit_filter_summary(filter)}, {"导出时间", now_text()}, {"共", std::to_string(count) + " 条"}, {}};
}

// The order is shared by the XLSX cells and the CSV fields in export_audit_log, so a column added
// or moved here has to change in both. entity_no appears in the JSON rows but has no column here.
const std::vector<std::string> kColumns = {"时间", "操作人", "动作", "对象类型", "对象 id", "来源 IP", "请求号", "摘要"};

void export_audit_log(const httplib::Request& req, httplib::Response& res, const Db& db) {
    const AuditFilter filter = audit_filter_from_query(req);
    const std::vector<AuditRow> rows = audit_all(db, filter);
    // Any format other than xlsx, including none, gives CSV.
    const bool xlsx = format_is_xlsx(req);
    const std::string filename = "audit-logs-" + date_stamp() + (xlsx ? ".xlsx" : ".csv");
    if (xlsx) {
        Sheet sheet(kTitle);
        for (const auto& row : block_rows(filter, rows.size())) sheet.add_text_row(row);
        sheet.add_header(kColumns);
        for (const AuditRow& r : rows) {
            // The object id is written as a number and the rest as text cells, whereas the CSV
            // branch has to turn the id into text.
            sheet.add_row({Cell::text(r.at), Cell::text(r.actor), Cell::text(r.action), Cell::text(r.entity),
                           Cell::integer(r.entity_id), Cell::text(r.client_ip), Cell::text(r.request_id), Cell::text(r.detail)});
        }
        send_xlsx_bytes(res, filename, build_xlsx_bytes(sheet));
        return;
    }
    // The whole file is put together in memory before it is sent, in the same order as the sheet:
    // block, headings, rows.
    std::string csv;
    for (const auto& row : block_rows(filter, rows.size())) csv_append_row(csv, row);
    csv_append_row(csv, kColumns);
    for (const AuditRow& r : rows) {
        csv_append_row(csv, {r.at, r.actor, r.action, r.entity, std::to_string(r.entity_id), r.client_ip, r.request_id, r.detail});
    }
    send_csv(res, filename, csv);
}

}  // namespace

// The handlers keep a reference to db and run long after this function returns, so db must outlive
// the routes.
RouteList audit_routes(const Db& db) {
    return {
        {Method::Get, "/api/audit-logs", "audit.read",
         [&db](const httplib::Request& req, httplib::Response& res) {
             const AuditPage page = audit_query(db, audit_filter_from_query(req));
             nlohmann::json items = nlohmann::json::array();
             for (const AuditRow& row : page.rows) items.push_back(audit_row_to_json(row));
             // page and page_size are reported from the query's result, not echoed from the
             // request.
             send_json(res, {{"items", std::move(items)},
                             {"total", page.total},
                             {"page", page.page},
                             {"page_size", page.page_size}});
         }},
        {Method::Get, "/api/audit-logs/export", "audit.read",
         [&db](const httplib::Request& req, httplib::Response& res) { export_audit_log(req, res, db); }},
    };
}

}  // namespace vantri
