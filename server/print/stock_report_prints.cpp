/*
 * Fills the renders of the stock reports. Each function sends the filter to the stock or report
 * service, turns the returned rows into JSON objects in render.rows and words the filter into the
 * subtitle. Totals are summed from the rows, except in the ledger, which asks for them separately,
 * and in the other flow summary, which writes none.
 */
#include "core/money.h"
#include "documents/stock_json.h"
#include "documents/stock_service.h"
#include "http/request_params.h"
#include "print/report_prints.h"
#include "reports/report_service.h"
#include "reports/stock_labels.h"
#include "reports/stock_ledger_report.h"
#include "reports/stock_reports.h"

namespace vantri {

namespace {

// An empty category means no restriction and reads as "全部".
std::string category_text(const ReportFilter& filter) {
    return filter.biz_category.empty() ? std::string("全部") : other_category_label(filter.biz_category);
}

// Absent or "0" keeps the zero rows; another value hides them, so hide_zero=1 and hide_zero=true
// act alike.
bool hide_zero(const httplib::Request& req) { return req.has_param("hide_zero") && query_param(req, "hide_zero") != "0"; }

}  // namespace

void print_stock_balance(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    const bool hiding = hide_zero(print.req);
    // The same flag goes into the subtitle and the query, so the printed filter text matches the
    // rows below it.
    print.render.subtitle = stock_balance_filter_text(f.warehouse_id, f.item_id, hiding);
    const std::vector<StockBalanceRow> rows = print.sources.stock.balances(f.warehouse_id, f.item_id, hiding);
    for (const StockBalanceRow& row : rows) {
        print.render.rows.push_back(without(stock_balance_to_json(row), {"item_id"}));
    }
    // sum_of adds with a range check, so a sum beyond 64 bits fails the print rather than showing
    // a wrapped figure. Rows of 12345 and 55 cents give 12400, and no rows give 0.
    print.render.totals["text"] = "合计 " + std::to_string(rows.size()) + " 行，金额 " +
                                  format_cents(sum_of(rows, &StockBalanceRow::amount_cents)) + " 元";
}

void print_stock_ledger(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    const std::vector<LedgerDetailRow> rows = print.sources.reports.stock_ledger(f);
    // The row query may return fewer rows than match, so the count and sums have their own query:
    // with 1200 matches and 1000 rows returned, the totals still cover 1200 and the subtitle gets
    // the truncation note. Both reads must therefore precede the subtitle.
    const ReportTotals totals = print.sources.reports.stock_ledger_totals(f);
    print.render.subtitle = period_text(f) + "；" + filter_id_text(f.item_id, "商品") + "；" +
                            filter_id_text(f.warehouse_id, "仓库") + "；方向 " + flow_text(f.flow) + "；业务类型 " +
                            category_text(f) + truncation_note(rows.size(), totals.count);
    for (const LedgerDetailRow& row : rows) {
        print.render.rows.push_back(ledger_print_row(row));
    }
    print.render.totals = {{"total_qty", format_qty(totals.qty)}, {"total_amount_text", format_cents(totals.amount_cents)}};
}

void print_goods_flow(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    print.render.subtitle = goods_flow_filter_text(f);
    const std::vector<GoodsFlowRow> rows = print.sources.reports.goods_flow(f);
    for (const GoodsFlowRow& row : rows) print.render.rows.push_back(without(goods_flow_row_json(row), {"item_id"}));
    print.render.totals["text"] = "合计：收入金额 " + format_cents(sum_of(rows, &GoodsFlowRow::in_amount_cents)) +
                                  " 元，发出金额 " + format_cents(sum_of(rows, &GoodsFlowRow::out_amount_cents)) +
                                  " 元，其他调整 " + format_cents(sum_of(rows, &GoodsFlowRow::adjust_amount_cents)) + " 元";
}

void print_inventory_summary(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    print.render.subtitle = inventory_summary_filter_text(f);
    const std::vector<InventorySummaryRow> rows = print.sources.reports.inventory_summary(f);
    for (const InventorySummaryRow& row : rows) {
        print.render.rows.push_back(without(inventory_summary_row_json(row), {"item_id"}));
    }
    // Each amount gets its own checked pass over the rows; the closing figure is summed like the
    // others and not derived from them.
    print.render.totals["text"] =
        "合计：期初 " + format_cents(sum_of(rows, &InventorySummaryRow::opening_amount_cents)) + " 元，入库 " +
        format_cents(sum_of(rows, &InventorySummaryRow::in_amount_cents)) + " 元，出库 " +
        format_cents(sum_of(rows, &InventorySummaryRow::out_amount_cents)) + " 元，其他调整 " +
        format_cents(sum_of(rows, &InventorySummaryRow::adjust_amount_cents)) + " 元，期末 " +
        format_cents(sum_of(rows, &InventorySummaryRow::closing_amount_cents)) + " 元";
}

void print_other_flow_summary(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    print.render.subtitle =
        period_text(f) + "；" + filter_id_text(f.warehouse_id, "仓库") + "；业务类型 " + category_text(f);
    for (const OtherFlowSummaryRow& row : print.sources.reports.other_flow_summary(f)) {
        print.render.rows.push_back(other_flow_print_row(row));
    }
}

}  // namespace vantri
