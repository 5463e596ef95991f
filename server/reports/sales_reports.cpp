#include "reports/sales_reports.h"

#include "core/money.h"
#include "core/settings.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "reports/answer_report.h"
#include "reports/percent_text.h"

#include <nlohmann/json.hpp>

namespace vantri {

namespace {

CellRow detail_cells(const SalesDetailRow& r) {
    return {Cell::text(r.doc_date),         Cell::text(r.doc_no),      Cell::text(r.customer),
            Cell::text(r.salesperson),      Cell::text(r.item_code),   Cell::text(r.item_name),
            Cell::text(r.spec),             Cell::text(r.unit),        Cell::text(format_qty(r.qty)),
            Cell::amount(r.price_cents),    Cell::amount(r.amount_cents), Cell::amount(r.revenue_cents),
            Cell::amount(r.cost_cents),     Cell::amount(checked_sub(r.revenue_cents, r.cost_cents))};
}

CellRow detail_totals_cells(const SalesDetailTotals& t) {
    CellRow cells(8, Cell::text(""));
    cells[0] = Cell::text("合计");
    cells.push_back(Cell::text(format_qty(t.qty)));
    cells.push_back(Cell::text(""));
    cells.push_back(Cell::amount(t.amount_cents));
    cells.push_back(Cell::amount(t.revenue_cents));
    cells.push_back(Cell::amount(t.cost_cents));
    cells.push_back(Cell::amount(t.profit_cents));
    return cells;
}

nlohmann::json summary_figures_json(const SalesSummaryRow& r) {
    return {{"orders", r.orders},
            {"qty", format_qty(r.qty)},
            {"sales_cents", r.sales_cents},
            {"return_cents", r.return_cents},
            {"net_cents", r.net_cents},
            {"cost_cents", r.cost_cents},
            {"profit_cents", r.profit_cents},
            {"margin", percent_text(r.net_cents, r.profit_cents)}};
}

}  // namespace

nlohmann::json sales_detail_row_json(const SalesDetailRow& row) {
    return {{"date", row.doc_date},
            {"doc_no", row.doc_no},
            {"customer", row.customer},
            {"salesperson", row.salesperson},
            {"item_code", row.item_code},
            {"item_name", row.item_name},
            {"spec", row.spec},
            {"unit", row.unit},
            {"qty", format_qty(row.qty)},
            {"price_cents", row.price_cents},
            {"amount_cents", row.amount_cents},
            {"revenue_cents", row.revenue_cents},
            {"cost_cents", row.cost_cents},
            {"profit_cents", checked_sub(row.revenue_cents, row.cost_cents)}};
}

nlohmann::json sales_profit_print_row(const SalesProfitRow& row) {
    return {{"item_code", row.item_code},
            {"item_name", row.item_name},
            {"unit", row.unit},
            {"qty", format_qty(row.qty)},
            {"revenue_cents", row.revenue_cents},
            {"cost_cents", row.cost_cents},
            {"profit_cents", row.profit_cents},
            {"margin", percent_text(row.revenue_cents, row.profit_cents)}};
}

nlohmann::json sales_summary_print_row(const SalesSummaryRow& row, std::int64_t net_sum) {
    return {{"name", row.name},
            {"orders", row.orders},
            {"customers", row.customers},
            {"qty", format_qty(row.qty)},
            {"sales_cents", row.sales_cents},
            {"return_cents", row.return_cents},
            {"net_cents", row.net_cents},
            {"cost_cents", row.cost_cents},
            {"profit_cents", row.profit_cents},
            {"margin", percent_text(row.net_cents, row.profit_cents)},
            {"ratio", percent_text(net_sum, row.net_cents)}};
}

std::string sales_summary_filter_text(const ReportFilter& filter) {
    return period_text(filter) + "；只计已审核的销售出库与销售退货；退货按负数冲减；毛利按出库时的移动加权成本";
}

SalesSummaryRow sales_summary_totals(const std::vector<SalesSummaryRow>& rows) {
    SalesSummaryRow t;
    t.name = "合计";
    for (const SalesSummaryRow& r : rows) {
        t.orders += r.orders;
        t.qty += r.qty;
        t.sales_cents = checked_add(t.sales_cents, r.sales_cents);
        t.return_cents = checked_add(t.return_cents, r.return_cents);
        t.net_cents = checked_add(t.net_cents, r.net_cents);
        t.cost_cents = checked_add(t.cost_cents, r.cost_cents);
        t.profit_cents = checked_add(t.profit_cents, r.profit_cents);
    }
    return t;
}

void answer_sales_detail(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                         const ReportSources& sources) {
    const ReportService& reports = sources.reports;
    const ReportFilter filter = parse_report_filter(req);
    const SalesDetailTotals totals = reports.sales_detail_totals(filter);
    answer_report(req, res, [&] {
        nlohmann::json rows = nlohmann::json::array();
        for (const SalesDetailRow& row : reports.sales_detail(filter)) rows.push_back(sales_detail_row_json(row));
        return nlohmann::json{{"rows", std::move(rows)},
                              {"total", totals.count},
                              {"limit", filter.limit},
                              {"offset", filter.offset},
                              {"totals",
                               {{"qty", format_qty(totals.qty)},
                                {"amount_cents", totals.amount_cents},
                                {"revenue_cents", totals.revenue_cents},
                                {"cost_cents", totals.cost_cents},
                                {"profit_cents", totals.profit_cents}}}};
    }, [&] {
        ReportFilter all = filter;
        all.limit = 0;
        all.offset = 0;
        return StreamedTable{
            report_table(report, period_text(filter) + "；只计已审核的销售出库与销售退货；共 " +
                                                         std::to_string(totals.count) + " 行；全部导出"),
            [&reports, all](const CellRowSink& sink) {
                return reports.stream_sales_detail(all, [&sink](const SalesDetailRow& row) { return sink(detail_cells(row)); });
            },
            detail_totals_cells(totals)};
    });
}

void answer_sales_profit(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                         const ReportSources& sources) {
    const ReportFilter filter = parse_report_filter(req);
    const std::vector<SalesProfitRow> rows = sources.reports.sales_profit(filter);
    const SystemSettings current = sources.settings.load();
    answer_report(req, res, [&] {
        nlohmann::json list = nlohmann::json::array();
        for (const SalesProfitRow& r : rows) {
            list.push_back({{"item_id", r.item_id},
                            {"item_code", r.item_code},
                            {"item_name", r.item_name},
                            {"unit", r.unit},
                            {"qty", format_qty(r.qty)},
                            {"revenue_cents", r.revenue_cents},
                            {"cost_cents", r.cost_cents},
                            {"profit_cents", r.profit_cents},
                            {"cost_basis", current.cost_basis},
                            {"cost_basis_changed_at", current.cost_basis_changed_at}});
        }
        return list;
    }, [&] {
        const std::string customer = filter.customer_id != 0 ? "ID " + std::to_string(filter.customer_id) : "全部";
        DownloadTable t = report_table(report, period_text(filter) + "；" + filter_id_text(filter.item_id, "商品") +
                                                   "；客户 " + customer +
                                                   "；收入随成本口径取价税合计或不含税金额，成本取审核写入的库存流水，已反审核单据不计入；成本口径 " +
                                                   cost_basis_text(current));
        SalesProfitRow total;
        for (const SalesProfitRow& r : rows) {
            t.rows.push_back(report_cells(report, sales_profit_print_row(r)));
            total.revenue_cents = checked_add(total.revenue_cents, r.revenue_cents);
            total.cost_cents = checked_add(total.cost_cents, r.cost_cents);
            total.profit_cents = checked_add(total.profit_cents, r.profit_cents);
        }
        t.rows.push_back({Cell::text("合计"), Cell::text(""), Cell::text(""), Cell::text(""),
                          Cell::amount(total.revenue_cents), Cell::amount(total.cost_cents),
                          Cell::amount(total.profit_cents), Cell::text(percent_text(total.revenue_cents, total.profit_cents))});
        return t;
    });
}

void answer_sales_summary(const ReportDef&, const httplib::Request& req, httplib::Response& res,
                          const ReportSources& sources) {
    const ReportFilter filter = parse_report_filter(req);
    const bool by_salesperson = req.has_param("dimension") && query_param(req, "dimension") == "salesperson";
    const std::vector<SalesSummaryRow> rows = sources.reports.sales_summary(filter, by_salesperson ? "salesperson" : "customer");
    const SalesSummaryRow totals = sales_summary_totals(rows);
    answer_report(req, res, [&] {
        nlohmann::json list = nlohmann::json::array();
        for (const SalesSummaryRow& r : rows) {
            nlohmann::json row = summary_figures_json(r);
            row["group_id"] = r.group_id;
            row["name"] = r.name;
            row["ratio"] = percent_text(totals.net_cents, r.net_cents);
            if (by_salesperson) row["customers"] = r.customers;
            list.push_back(std::move(row));
        }
        return nlohmann::json{{"rows", std::move(list)}, {"totals", summary_figures_json(totals)}};
    }, [&] {
        const ReportDef& report = report_def(by_salesperson ? "sales-salesperson" : "sales-customer");
        DownloadTable t = report_table(report, sales_summary_filter_text(filter));
        for (const SalesSummaryRow& r : rows) {
            t.rows.push_back(report_cells(report, sales_summary_print_row(r, totals.net_cents)));
        }
        // The totals line counts no customers and holds the whole of the net sales.
        nlohmann::json last = sales_summary_print_row(totals, totals.net_cents);
        last["customers"] = "";
        last["ratio"] = "100.00%";
        t.rows.push_back(report_cells(report, last));
        return t;
    });
}

void print_sales_summary(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    const std::vector<SalesSummaryRow> rows =
        print.sources.reports.sales_summary(f, print.report.key == "sales-salesperson" ? "salesperson" : "customer");
    print.render.subtitle = sales_summary_filter_text(f);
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
    print.render.subtitle = period_text(f) + "；" + filter_id_text(f.item_id, "商品") + "；客户 " +
                            (f.customer_id != 0 ? "ID " + std::to_string(f.customer_id) : std::string("全部"));
    for (const SalesProfitRow& row : rows) {
        print.render.rows.push_back(sales_profit_print_row(row));
    }
    const std::int64_t revenue = sum_of(rows, &SalesProfitRow::revenue_cents);
    const std::int64_t profit = sum_of(rows, &SalesProfitRow::profit_cents);
    print.render.totals["text"] = "合计：收入 " + format_cents(revenue) + " 元，成本 " +
                                  format_cents(sum_of(rows, &SalesProfitRow::cost_cents)) + " 元，毛利 " +
                                  format_cents(profit) + " 元，毛利率 " + percent_text(revenue, profit);
}

}  // namespace vantri
