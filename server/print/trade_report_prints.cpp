/*
 * Fills the renders of the sales and purchase reports. Rows come from the report service under the
 * print's filter, are turned into JSON by helpers and are pushed in the order received. The sales
 * prints sum their totals from those rows into one text; the purchase prints take them from a
 * separate query and set quantity and amount fields. The two summary functions serve two reports
 * each and tell them apart by print.key.
 */
#include "core/money.h"
#include "print/report_prints.h"
#include "reports/percent_text.h"
#include "reports/purchase_reports.h"
#include "reports/sales_reports.h"
#include "reports/report_service.h"

namespace vantri {

namespace {

constexpr const char* kAveragePrice = "；均价 = 入库金额 ÷ 入库数量";

nlohmann::json qty_and_amount_totals(std::int64_t qty, std::int64_t amount_cents) {
    return {{"total_qty", format_qty(qty)}, {"total_amount_text", format_cents(amount_cents)}};
}

}  // namespace

void print_sales_summary(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    // "sales-salesperson" is the one key that groups by salesperson; any other falls to customer.
    const std::vector<SalesSummaryRow> rows =
        print.sources.reports.sales_summary(f, print.key == "sales-salesperson" ? "salesperson" : "customer");
    print.render.subtitle = sales_summary_filter_text(f);
    // The sums come before the row loop because each printed row is built with net_sum, the net
    // sales of all groups together.
    const std::int64_t qty_sum = sum_of(rows, &SalesSummaryRow::qty);
    const std::int64_t net_sum = sum_of(rows, &SalesSummaryRow::net_cents);
    const std::int64_t profit_sum = sum_of(rows, &SalesSummaryRow::profit_cents);
    for (const SalesSummaryRow& row : rows) print.render.rows.push_back(sales_summary_print_row(row, net_sum));
    print.render.totals["text"] = "合计 " + std::to_string(rows.size()) + " 组，数量 " + format_qty(qty_sum) +
                                  "，净销售额 " + format_cents(net_sum) + " 元，毛利 " + format_cents(profit_sum) + " 元";
}

void print_sales_profit(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    const std::vector<SalesProfitRow> rows = print.sources.reports.sales_profit(f);
    // A customer_id of 0 means no restriction and prints as "全部".
    print.render.subtitle = period_text(f) + "；" + filter_id_text(f.item_id, "商品") + "；客户 " +
                            (f.customer_id != 0 ? "ID " + std::to_string(f.customer_id) : std::string("全部"));
    for (const SalesProfitRow& row : rows) {
        print.render.rows.push_back(sales_profit_print_row(row));
    }
    // Both sums are kept because the margin is taken from them, not averaged over the rows: 20000
    // cents of revenue with 5000 of profit make 25 percent.
    const std::int64_t revenue = sum_of(rows, &SalesProfitRow::revenue_cents);
    const std::int64_t profit = sum_of(rows, &SalesProfitRow::profit_cents);
    print.render.totals["text"] = "合计：收入 " + format_cents(revenue) + " 元，成本 " +
                                  format_cents(sum_of(rows, &SalesProfitRow::cost_cents)) + " 元，毛利 " +
                                  format_cents(profit) + " 元，毛利率 " + percent_text(revenue, profit);
}

void print_purchase_detail(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    const std::vector<PurchaseDetailRow> rows = print.sources.reports.purchase_detail(f);
    // Count and totals cover all that the filter matches, even when the row query returned fewer,
    // so they cannot be summed from the rows.
    const ReportTotals totals = print.sources.reports.purchase_detail_totals(f);
    print.render.subtitle = period_text(f) + "；" + filter_id_text(f.supplier_id, "供应商") + "；" +
                            filter_id_text(f.item_id, "商品") + "；" + filter_id_text(f.warehouse_id, "仓库") +
                            "；退货数量与金额按负数冲减" + truncation_note(rows.size(), totals.count);
    for (const PurchaseDetailRow& row : rows) {
        print.render.rows.push_back(without(purchase_detail_row_json(row), {"item_id"}));
    }
    print.render.totals = qty_and_amount_totals(totals.qty, totals.amount_cents);
}

void print_purchase_summary(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    const std::string period = period_text(f) + "；";
    const std::string warehouse = "；" + filter_id_text(f.warehouse_id, "仓库");
    // Any key but the supplier one is treated as the item summary. Each grouping states the other
    // dimension's filter in its subtitle: the item when grouped by supplier, the supplier when
    // grouped by item.
    if (print.key == "purchase-summary-supplier") {
        print.render.subtitle = period + filter_id_text(f.item_id, "商品") + warehouse + "；按供应商汇总" + kAveragePrice;
        for (const PurchaseSupplierSummaryRow& row : print.sources.reports.purchase_summary_by_supplier(f)) {
            // The average price is inbound amount over inbound quantity, which has no value for a
            // row without inbound, so the flag travels beside the JSON.
            print.render.rows.push_back(purchase_summary_print_row(purchase_supplier_summary_json(row), row.has_inbound));
        }
    } else {
        print.render.subtitle = period + filter_id_text(f.supplier_id, "供应商") + warehouse + "；按商品汇总" + kAveragePrice;
        for (const PurchaseItemSummaryRow& row : print.sources.reports.purchase_summary_by_item(f)) {
            print.render.rows.push_back(purchase_summary_print_row(purchase_item_summary_json(row), row.has_inbound));
        }
    }
    // One totals query under the same filter serves both groupings.
    const PurchaseSummaryTotals totals = print.sources.reports.purchase_summary_totals(f);
    print.render.totals = qty_and_amount_totals(totals.qty, totals.amount_cents);
}

}  // namespace vantri
