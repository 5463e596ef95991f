/*
 * Turns the purchase rows and totals of the report service into JSON answers, downloads and
 * prints. Each row type has one function that maps it to JSON; the summaries' downloads and prints
 * start from that JSON and pass it through purchase_summary_print_row, whereas the detail download
 * builds its cells directly, row by row, so that it can be streamed. The two answer functions
 * parse the filter and hand answer_report two callables, one for the JSON body and one for the
 * download table. The two print functions fill the render they are given. Quantities leave as text
 * through format_qty, money as whole cents.
 */
#include "reports/purchase_reports.h"

#include "core/money.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "reports/answer_report.h"
#include "reports/purchase_figures.h"

#include <nlohmann/json.hpp>

namespace vantri {

namespace {

// Ends the subtitles of the summary prints; the summary download spells out a longer wording of
// its own.
constexpr const char* kAveragePrice = "；均价 = 入库金额 ÷ 入库数量";

// Cells go by position, not by key: these twelve must stand in the order of the purchase-detail
// columns in the catalogue. A column added or moved there has to be added or moved here and in
// detail_totals_cells too.
CellRow detail_cells(const PurchaseDetailRow& r) {
    return {Cell::text(r.doc_date),       Cell::text(r.doc_no),    Cell::text(r.kind),
            Cell::text(r.supplier),       Cell::text(r.item_code), Cell::text(r.item_name),
            Cell::text(r.spec),           Cell::text(r.unit),      Cell::text(r.warehouse_name),
            Cell::text(format_qty(r.qty)), Cell::amount(r.price_cents), Cell::amount(r.amount_cents)};
}

CellRow detail_totals_cells(const ReportTotals& t) {
    // Nine blanks cover date to warehouse_name; quantity, price and amount follow, which makes the
    // same twelve cells as a detail row.
    CellRow cells(9, Cell::text(""));
    cells[0] = Cell::text("合计");
    cells.push_back(Cell::text(format_qty(t.qty)));
    // The price stays blank because a sum of unit prices means nothing, but its cell is needed to
    // keep the amount under its own column.
    cells.push_back(Cell::text(""));
    cells.push_back(Cell::amount(t.amount_cents));
    return cells;
}

std::string detail_description(const ReportFilter& filter, const ReportTotals& totals) {
    return purchase_filter_text(filter) + "；共 " + std::to_string(totals.count) + " 行";
}

// The part that item lines, supplier lines and totals share. An average without receipts goes out
// as null, not as the 0 the struct holds, so a reader can tell "no receipts" from a real price of
// zero.
nlohmann::json figures_json(const PurchaseFigures& f) {
    return {{"in_qty", format_qty(f.in_qty)},
            {"in_amount_cents", f.in_amount_cents},
            {"return_amount_cents", f.return_amount_cents},
            {"qty", format_qty(f.qty)},
            {"amount_cents", f.amount_cents},
            {"has_inbound", f.has_inbound},
            {"avg_price_cents", f.has_inbound ? nlohmann::json(f.avg_price_cents) : nlohmann::json(nullptr)}};
}

}  // namespace

std::string purchase_filter_text(const ReportFilter& f) {
    return period_text(f) + "；" + filter_id_text(f.supplier_id, "供应商") + "；" + filter_id_text(f.item_id, "商品") + "；" +
           filter_id_text(f.warehouse_id, "仓库") + "；包含采购入库与采购退货，退货数量与金额按负数冲减，仅统计已审核单据";
}

// The keys are those of the purchase-detail columns plus item_id, which has no column and which
// the print takes out again.
nlohmann::json purchase_detail_row_json(const PurchaseDetailRow& row) {
    return {{"date", row.doc_date},
            {"doc_no", row.doc_no},
            {"kind", row.kind},
            {"supplier", row.supplier},
            {"item_id", row.item_id},
            {"item_code", row.item_code},
            {"item_name", row.item_name},
            {"spec", row.spec},
            {"unit", row.unit},
            {"warehouse_name", row.warehouse_name},
            {"qty", format_qty(row.qty)},
            {"price_cents", row.price_cents},
            {"amount_cents", row.amount_cents}};
}

// The row is passed on as its PurchaseFigures base, then the keys of the group itself are added.
nlohmann::json purchase_item_summary_json(const PurchaseItemSummaryRow& row) {
    nlohmann::json j = figures_json(row);
    j["item_id"] = row.item_id;
    j["item_code"] = row.item_code;
    j["item_name"] = row.item_name;
    j["spec"] = row.spec;
    j["unit"] = row.unit;
    return j;
}

nlohmann::json purchase_supplier_summary_json(const PurchaseSupplierSummaryRow& row) {
    nlohmann::json j = figures_json(row);
    j["partner_id"] = row.partner_id;
    j["supplier"] = row.supplier;
    return j;
}

// Works for both kinds of line and for the totals: erasing a key that the object lacks does
// nothing. The row comes by value, so callers can move theirs in.
nlohmann::json purchase_summary_print_row(nlohmann::json row, bool has_inbound) {
    if (!has_inbound) row["avg_price_cents"] = "—";
    for (const char* key : {"item_id", "partner_id", "has_inbound"}) row.erase(key);
    return row;
}

nlohmann::json purchase_summary_totals_json(const PurchaseSummaryTotals& totals) { return figures_json(totals); }

void answer_purchase_detail(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                            const ReportSources& sources) {
    const ReportService& reports = sources.reports;
    const ReportFilter filter = parse_report_filter(req);
    // Read before the choice between JSON and download, since both need the count and the sums of
    // every matching line.
    const ReportTotals totals = reports.purchase_detail_totals(filter);
    answer_report(req, res, [&] {
        const std::vector<PurchaseDetailRow> rows = reports.purchase_detail(filter);
        nlohmann::json list = nlohmann::json::array();
        for (const PurchaseDetailRow& row : rows) list.push_back(purchase_detail_row_json(row));
        // The totals cover all matching lines, not just this page. For truncated, 120 matches with
        // offset 50 and 50 rows give 120 > 100, so more follow; offset 100 with the last 20 rows
        // gives 120 > 120, so none do.
        return nlohmann::json{{"rows", std::move(list)},
                              {"total", totals.count},
                              {"limit", filter.limit},
                              {"offset", filter.offset},
                              {"truncated", totals.count > static_cast<std::int64_t>(rows.size()) + filter.offset},
                              {"totals", {{"qty", format_qty(totals.qty)}, {"amount_cents", totals.amount_cents}}}};
    }, [&] {
        // Drops the paging, so the download holds every matching line; a limit of 0 stands for no
        // limit.
        ReportFilter all = filter;
        all.limit = 0;
        all.offset = 0;
        return StreamedTable{
            report_table(report, detail_description(filter, totals) + "；全部导出"),
            [&reports, all](const CellRowSink& sink) {
                // The filter is captured by value because this callable outlives the block that
                // made it; the service is held by reference and must live until the streaming
                // ends.
                return reports.stream_purchase_detail(all,
                                                      [&sink](const PurchaseDetailRow& row) { return sink(detail_cells(row)); });
            },
            detail_totals_cells(totals)};
    });
}

// Ignores the definition it is given: both summaries share one route, so the "by" parameter picks
// the definition. Any value but "item", or none, means by supplier.
void answer_purchase_summary(const ReportDef&, const httplib::Request& req, httplib::Response& res,
                             const ReportSources& sources) {
    const ReportService& reports = sources.reports;
    const ReportFilter filter = parse_report_filter(req);
    const bool by_item = query_param(req, "by") == "item";
    const ReportDef& report = report_def(by_item ? "purchase-summary-item" : "purchase-summary-supplier");

    // The totals are the groups' sums: the lines are read once. Each line as the JSON
    // answer has it.
    PurchaseSummaryTotals totals;
    std::vector<std::pair<nlohmann::json, bool>> lines;  // with has_inbound
    if (by_item) {
        const std::vector<PurchaseItemSummaryRow> rows = reports.purchase_summary_by_item(filter);
        totals = purchase_totals_of(rows);
        for (const PurchaseItemSummaryRow& r : rows) lines.emplace_back(purchase_item_summary_json(r), r.has_inbound);
    } else {
        const std::vector<PurchaseSupplierSummaryRow> rows = reports.purchase_summary_by_supplier(filter);
        totals = purchase_totals_of(rows);
        for (const PurchaseSupplierSummaryRow& r : rows) lines.emplace_back(purchase_supplier_summary_json(r), r.has_inbound);
    }
    answer_report(req, res, [&] {
        nlohmann::json list = nlohmann::json::array();
        // Moves the lines out, as the download below does, so just one of the two callables may
        // run, and once.
        for (auto& [line, has_inbound] : lines) list.push_back(std::move(line));
        return nlohmann::json{{"rows", std::move(list)}, {"totals", purchase_summary_totals_json(totals)}};
    }, [&] {
        DownloadTable t = report_table(report, purchase_filter_text(filter) + "；维度 " + (by_item ? "按商品" : "按供应商") +
                                                   "；均价 = 入库金额 ÷ 入库数量（只计入库，退货不参与）");
        for (auto& [line, has_inbound] : lines) {
            t.rows.push_back(report_cells(report, purchase_summary_print_row(std::move(line), has_inbound)));
        }
        // The totals go through the same conversion as a line, so their average also shows "—"
        // without receipts.
        nlohmann::json last = purchase_summary_print_row(purchase_summary_totals_json(totals), totals.has_inbound);
        for (const char* key : {"supplier", "item_code", "item_name", "spec", "unit"}) last[key] = "";
        // Must follow the blanking loop, which has just emptied this same key: supplier or
        // item_code, depending on the report.
        last[report.columns.front().key] = "合计";
        t.rows.push_back(report_cells(report, last));
        return t;
    });
}

// Prints the rows the filter's limit lets through, while the totals cover every match; the
// subtitle's note is given both counts.
void print_purchase_detail(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    const std::vector<PurchaseDetailRow> rows = print.sources.reports.purchase_detail(f);
    const ReportTotals totals = print.sources.reports.purchase_detail_totals(f);
    print.render.subtitle = period_text(f) + "；" + filter_id_text(f.supplier_id, "供应商") + "；" +
                            filter_id_text(f.item_id, "商品") + "；" + filter_id_text(f.warehouse_id, "仓库") +
                            "；退货数量与金额按负数冲减" + truncation_note(rows.size(), totals.count);
    for (const PurchaseDetailRow& row : rows) {
        print.render.rows.push_back(without(purchase_detail_row_json(row), {"item_id"}));
    }
    print.render.totals = qty_and_amount_totals(totals.qty, totals.amount_cents);
}

// There is no "by" here: each summary is a print target of its own, so the report key decides, and
// any key but the supplier one prints by item.
void print_purchase_summary(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    const std::string period = period_text(f) + "；";
    const std::string warehouse = "；" + filter_id_text(f.warehouse_id, "仓库");
    if (print.report.key == "purchase-summary-supplier") {
        print.render.subtitle = period + filter_id_text(f.item_id, "商品") + warehouse + "；按供应商汇总" + kAveragePrice;
        for (const PurchaseSupplierSummaryRow& row : print.sources.reports.purchase_summary_by_supplier(f)) {
            print.render.rows.push_back(purchase_summary_print_row(purchase_supplier_summary_json(row), row.has_inbound));
        }
    } else {
        print.render.subtitle = period + filter_id_text(f.supplier_id, "供应商") + warehouse + "；按商品汇总" + kAveragePrice;
        for (const PurchaseItemSummaryRow& row : print.sources.reports.purchase_summary_by_item(f)) {
            print.render.rows.push_back(purchase_summary_print_row(purchase_item_summary_json(row), row.has_inbound));
        }
    }
    // The totals come from a query of their own here, and the print shows just the net quantity
    // and net amount of them.
    const PurchaseSummaryTotals totals = print.sources.reports.purchase_summary_totals(f);
    print.render.totals = qty_and_amount_totals(totals.qty, totals.amount_cents);
}

}  // namespace vantri
