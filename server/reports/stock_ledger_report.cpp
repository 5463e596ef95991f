#include "reports/stock_ledger_report.h"

#include "core/money.h"
#include "core/settings.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "reports/export/csv.h"
#include "reports/export/downloads.h"
#include "reports/export/xlsx_writer.h"
#include "reports/stock_labels.h"

#include <nlohmann/json.hpp>

namespace vantri {

namespace {

constexpr const char* kTitle = "库存流水明细";
constexpr const char* kStem = "stock-ledger-";

const std::vector<std::string> kColumns = {"时间", "类型", "业务类型", "单据号", "商品编码", "商品名称", "仓库", "数量", "金额（元）"};

std::string category_cell(const LedgerDetailRow& row) {
    return row.biz_category.empty() ? std::string() : other_category_label(row.biz_category);
}

// The seven text cells before quantity and amount.
std::vector<std::string> leading_cells(const LedgerDetailRow& row) {
    return {row.biz_time, ledger_type_label(row), category_cell(row), row.doc_no, row.item_code, row.item_name, row.warehouse_name};
}

std::vector<std::string> totals_leading_cells() { return {"合计", "", "", "", "", "", ""}; }

std::string description(const ReportFilter& f, const SystemSettings& settings, const ReportTotals& totals) {
    return period_text(f) + "；" + filter_id_text(f.item_id, "商品") + "；" + filter_id_text(f.warehouse_id, "仓库") +
           "；方向 " + flow_text(f.flow) + "；业务类型 " + (f.biz_category.empty() ? std::string("全部") : other_category_label(f.biz_category)) +
           "；成本口径 " + cost_basis_text(settings) + "；共 " + std::to_string(totals.count) + " 行";
}

void send_csv_export(httplib::Response& res, const ReportService& reports, const ReportFilter& filter,
                     const std::string& text, const ReportTotals& totals) {
    send_csv_stream(res, kStem + date_stamp() + ".csv", [&reports, filter, text, totals](httplib::DataSink& sink, CsvStream& out) {
        std::string header;
        write_export_header(header, kTitle, text);
        out.buffer += header;
        if (!csv_flush_if_full(sink, out)) return false;
        csv_append_row(out.buffer, kColumns);
        if (!csv_flush_if_full(sink, out)) return false;
        const bool streamed = reports.stream_stock_ledger(filter, [&](const LedgerDetailRow& row) {
            std::vector<std::string> cells = leading_cells(row);
            cells.push_back(format_qty(row.qty));
            cells.push_back(format_cents(row.amount_cents));
            csv_append_row(out.buffer, cells);
            return csv_flush_if_full(sink, out);
        });
        if (!streamed) return false;
        std::vector<std::string> total_row = totals_leading_cells();
        total_row.push_back(format_qty(totals.qty));
        total_row.push_back(format_cents(totals.amount_cents));
        csv_append_row(out.buffer, total_row);
        return csv_flush_if_full(sink, out);
    });
}

std::vector<Cell> xlsx_cells(std::vector<std::string> texts, std::int64_t qty, std::int64_t amount_cents) {
    std::vector<Cell> cells;
    cells.reserve(texts.size() + 2);
    for (std::string& t : texts) cells.push_back(Cell::text(std::move(t)));
    cells.push_back(Cell::text(format_qty(qty)));
    cells.push_back(Cell::amount(amount_cents));
    return cells;
}

void send_xlsx_export(httplib::Response& res, const ReportService& reports, const ReportFilter& filter,
                      const std::string& text, const ReportTotals& totals) {
    StreamSheet sheet(kTitle);
    write_export_header(sheet, kTitle, text);
    sheet.add_header(kColumns);
    const bool streamed = reports.stream_stock_ledger(filter, [&sheet](const LedgerDetailRow& row) {
        sheet.write_row(xlsx_cells(leading_cells(row), row.qty, row.amount_cents), false);
        return sheet.ok();
    });
    if (streamed) sheet.write_row(xlsx_cells(totals_leading_cells(), totals.qty, totals.amount_cents), false);
    send_stream_sheet(res, kStem + date_stamp() + ".xlsx", sheet);
}

}  // namespace

std::string ledger_type_label(const LedgerDetailRow& row) {
    std::string label = biz_type_label(row.biz_type);
    if (is_reverse_biz_type(row.biz_type) && !row.doc_date.empty()) label += "（原单 " + row.doc_date + "）";
    return label;
}

nlohmann::json ledger_detail_row_json(const LedgerDetailRow& row) {
    return {{"id", row.id},
            {"biz_time", row.biz_time},
            {"biz_type", row.biz_type},
            {"biz_type_label", ledger_type_label(row)},
            {"is_reverse", is_reverse_biz_type(row.biz_type)},
            {"biz_category", row.biz_category},
            {"doc_no", row.doc_no},
            {"doc_date", row.doc_date},
            {"item_code", row.item_code},
            {"item_name", row.item_name},
            {"warehouse_name", row.warehouse_name},
            {"qty", format_qty(row.qty)},
            {"amount_cents", row.amount_cents}};
}

void answer_stock_ledger(const httplib::Request& req, httplib::Response& res, const ReportService& reports,
                         const SettingService& settings) {
    ReportFilter filter = parse_report_filter(req);
    const std::string flow = query_param(req, "flow");
    filter.flow = flow == "in" ? 1 : flow == "out" ? -1 : 0;
    filter.biz_category = query_param(req, "biz_category");

    const SystemSettings current = settings.load();
    if (format_is_csv(req) || format_is_xlsx(req)) {
        const ReportTotals totals = reports.stock_ledger_totals(filter);
        ReportFilter all = filter;
        all.limit = 0;
        all.offset = 0;
        const std::string export_text = description(filter, current, totals) + "；全部导出";
        if (format_is_csv(req)) {
            send_csv_export(res, reports, all, export_text, totals);
        } else {
            send_xlsx_export(res, reports, all, export_text, totals);
        }
        return;
    }

    const auto [rows, totals] = reports.stock_ledger_page(filter);
    nlohmann::json list = nlohmann::json::array();
    for (const LedgerDetailRow& row : rows) list.push_back(ledger_detail_row_json(row));
    send_json(res, {{"total", totals.count},
                    {"limit", filter.limit},
                    {"offset", filter.offset},
                    {"truncated", totals.count > static_cast<std::int64_t>(rows.size()) + filter.offset},
                    {"cost_basis", current.cost_basis},
                    {"cost_basis_changed_at", current.cost_basis_changed_at},
                    {"rows", std::move(list)},
                    {"totals", {{"qty", format_qty(totals.qty)}, {"amount_cents", totals.amount_cents}}}});
}

}  // namespace vantri
