/*
 * Turns stock-ledger rows into JSON objects, download cells and print rows. Request parameters
 * become a ReportFilter, and that one filter drives the query, the totals and the text describing
 * them, so the three agree on what was asked. The JSON answer reads a page and its totals
 * together, while a download reads the totals first and then streams every matching row. A print
 * collects its rows, then the totals, and fills the render object it was handed.
 */
#include "reports/stock_ledger_report.h"

#include "core/money.h"
#include "core/settings.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "reports/answer_report.h"
#include "reports/stock_labels.h"

#include <nlohmann/json.hpp>

namespace vantri {

namespace {

// A document without a category reaches here as "" through the query's COALESCE; its cell stays
// empty with no label lookup.
std::string category_cell(const LedgerDetailRow& row) {
    return row.biz_category.empty() ? std::string() : other_category_label(row.biz_category);
}

// ledger_print_row's cells, written straight from the row: an export streams a million of them.
CellRow ledger_cells(const LedgerDetailRow& row) {
    return {Cell::text(row.biz_time),       Cell::text(ledger_type_label(row)), Cell::text(category_cell(row)),
            Cell::text(row.doc_no),         Cell::text(row.item_code),          Cell::text(row.item_name),
            Cell::text(row.warehouse_name), Cell::text(format_qty(row.qty)),    Cell::amount(row.amount_cents)};
}

// Seven text cells plus quantity and amount make nine, so the sums stand under the eighth and
// ninth cells of ledger_cells. A column added there needs its place here as well.
CellRow totals_cells(const ReportTotals& totals) {
    CellRow cells(7, Cell::text(""));
    cells[0] = Cell::text("合计");
    cells.push_back(Cell::text(format_qty(totals.qty)));
    cells.push_back(Cell::amount(totals.amount_cents));
    return cells;
}

// The filter as the download's description and the print's subtitle both begin.
std::string filter_text(const ReportFilter& f) {
    return period_text(f) + "；" + filter_id_text(f.item_id, "商品") + "；" + filter_id_text(f.warehouse_id, "仓库") +
           "；方向 " + flow_text(f.flow) + "；业务类型 " + other_category_filter_text(f.biz_category);
}

std::string description(const ReportFilter& f, const SystemSettings& settings, const ReportTotals& totals) {
    return filter_text(f) + "；成本口径 " + cost_basis_text(settings) + "；共 " + std::to_string(totals.count) + " 行";
}

}  // namespace

std::string ledger_type_label(const LedgerDetailRow& row) {
    std::string label = biz_type_label(row.biz_type);
    if (is_reverse_biz_type(row.biz_type) && !row.doc_date.empty()) label += "（原单 " + row.doc_date + "）";
    return label;
}

nlohmann::json ledger_print_row(const LedgerDetailRow& row) {
    return {{"biz_time", row.biz_time},
            {"biz_type", ledger_type_label(row)},
            {"biz_category", other_category_label(row.biz_category)},
            {"doc_no", row.doc_no},
            {"item_code", row.item_code},
            {"item_name", row.item_name},
            {"warehouse_name", row.warehouse_name},
            {"qty", format_qty(row.qty)},
            {"amount_cents", row.amount_cents}};
}

// Unlike ledger_print_row, this keeps the id and the stored codes and adds the label and the
// reversal flag beside them, so a client need not read meaning out of label text.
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

void answer_stock_ledger(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                         const ReportSources& sources) {
    const ReportService& reports = sources.reports;
    ReportFilter filter = parse_report_filter(req);
    const std::string flow = query_param(req, "flow");
    // The query keeps rows where qty * flow > 0: with "out", -30000 * -1 = 30000 passes.
    // Zero-quantity rows therefore drop out under either direction, and any other text gives 0,
    // which sets no condition.
    filter.flow = flow == "in" ? 1 : flow == "out" ? -1 : 0;
    filter.biz_category = query_param(req, "biz_category");

    const SystemSettings current = sources.settings.load();
    answer_report(req, res, [&] {
        // The binding goes by position, so it depends on LedgerPage declaring its rows before its
        // totals.
        const auto [rows, totals] = reports.stock_ledger_page(filter);
        nlohmann::json list = nlohmann::json::array();
        for (const LedgerDetailRow& row : rows) list.push_back(ledger_detail_row_json(row));
        // The total counts all matches, not the page. With 120 matches and offset 100, a page of
        // 20 rows gives 120 > 120, not truncated; 50 rows at offset 50 give 120 > 100, truncated.
        return nlohmann::json{{"total", totals.count},
                              {"limit", filter.limit},
                              {"offset", filter.offset},
                              {"truncated", totals.count > static_cast<std::int64_t>(rows.size()) + filter.offset},
                              {"cost_basis", current.cost_basis},
                              {"cost_basis_changed_at", current.cost_basis_changed_at},
                              {"rows", std::move(list)},
                              {"totals", {{"qty", format_qty(totals.qty)}, {"amount_cents", totals.amount_cents}}}};
    }, [&] {
        // Read before any row is streamed, because the description at the head of the table states
        // the row count.
        const ReportTotals totals = reports.stock_ledger_totals(filter);
        ReportFilter all = filter;
        // A limit of 0 is bound as -1, which SQLite takes as no limit.
        all.limit = 0;
        all.offset = 0;
        // The row callback outlives this lambda, so it holds its own copy of the filter; the
        // service is held by reference and must live until streaming ends.
        return StreamedTable{
            report_table(report, description(filter, current, totals) + "；全部导出"),
            [&reports, all](const CellRowSink& sink) {
                return reports.stream_stock_ledger(all, [&sink](const LedgerDetailRow& row) { return sink(ledger_cells(row)); });
            },
            totals_cells(totals)};
    });
}

void print_stock_ledger(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    // The print's own limit applies to the rows but not to the totals, so the subtitle's note
    // compares the two counts.
    const std::vector<LedgerDetailRow> rows = print.sources.reports.stock_ledger(f);
    const ReportTotals totals = print.sources.reports.stock_ledger_totals(f);
    print.render.subtitle = filter_text(f) + truncation_note(rows.size(), totals.count);
    for (const LedgerDetailRow& row : rows) {
        print.render.rows.push_back(ledger_print_row(row));
    }
    print.render.totals = qty_and_amount_totals(totals.qty, totals.amount_cents);
}


}  // namespace vantri
