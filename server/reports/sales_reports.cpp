#include "reports/sales_reports.h"

#include "core/money.h"
#include "core/settings.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "reports/percent_text.h"
#include "reports/table_download.h"

#include <nlohmann/json.hpp>

namespace vantri {

namespace {

TableHeading detail_heading(const ReportFilter& filter, const SalesDetailTotals& totals) {
    return {"sales-detail-", "销售明细",
            period_text(filter) + "；只计已审核的销售出库与销售退货；共 " + std::to_string(totals.count) + " 行；全部导出",
            true,
            {"日期", "单号", "客户", "业务员", "商品编码", "商品名称", "规格", "单位", "数量", "单价（元）", "金额（元）",
             "成本（元）", "毛利（元）"}};
}

CellRow detail_cells(const SalesDetailRow& r) {
    return {Cell::text(r.doc_date),         Cell::text(r.doc_no),      Cell::text(r.customer),
            Cell::text(r.salesperson),      Cell::text(r.item_code),   Cell::text(r.item_name),
            Cell::text(r.spec),             Cell::text(r.unit),        Cell::text(format_qty(r.qty)),
            Cell::amount(r.price_cents),    Cell::amount(r.amount_cents), Cell::amount(r.cost_cents),
            Cell::amount(checked_sub(r.amount_cents, r.cost_cents))};
}

CellRow detail_totals_cells(const SalesDetailTotals& t) {
    CellRow cells(8, Cell::text(""));
    cells[0] = Cell::text("合计");
    cells.push_back(Cell::text(format_qty(t.qty)));
    cells.push_back(Cell::text(""));
    cells.push_back(Cell::amount(t.amount_cents));
    cells.push_back(Cell::amount(t.cost_cents));
    cells.push_back(Cell::amount(t.profit_cents));
    return cells;
}

void export_sales_detail(httplib::Response& res, bool csv, const ReportService& reports, const ReportFilter& filter,
                         const SalesDetailTotals& totals) {
    ReportFilter all = filter;
    all.limit = 0;
    all.offset = 0;
    stream_table(
        res, csv, detail_heading(filter, totals),
        [&reports, all](const CellRowSink& sink) {
            return reports.stream_sales_detail(all, [&sink](const SalesDetailRow& row) { return sink(detail_cells(row)); });
        },
        detail_totals_cells(totals));
}

const std::vector<std::string> kProfitColumns = {"商品编码", "商品名称", "单位", "销售数量", "销售收入（元）",
                                                 "销售成本（元）", "毛利（元）", "毛利率"};

std::string summary_title(bool by_salesperson) { return by_salesperson ? "销售报表（按业务员）" : "销售报表（按客户）"; }

std::vector<std::string> summary_columns(bool by_salesperson) {
    std::vector<std::string> columns = {by_salesperson ? "业务员" : "客户", "单数"};
    if (by_salesperson) columns.emplace_back("客户数");
    for (const char* c : {"销售数量", "销售额（元）", "退货额（元）", "净销售额（元）", "成本（元）", "毛利（元）", "毛利率", "销售额占比"}) {
        columns.emplace_back(c);
    }
    return columns;
}

// One summary line from its name cell on; `customers` is null for the totals line.
CellRow summary_cells(const SalesSummaryRow& r, bool by_salesperson, Cell customers, std::string ratio) {
    CellRow cells = {Cell::text(r.name), Cell::integer(r.orders)};
    if (by_salesperson) cells.push_back(std::move(customers));
    for (Cell c : {Cell::text(format_qty(r.qty)), Cell::amount(r.sales_cents), Cell::amount(r.return_cents),
                   Cell::amount(r.net_cents), Cell::amount(r.cost_cents), Cell::amount(r.profit_cents),
                   Cell::text(percent_text(r.net_cents, r.profit_cents)), Cell::text(std::move(ratio))}) {
        cells.push_back(std::move(c));
    }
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
            {"cost_cents", row.cost_cents},
            {"profit_cents", checked_sub(row.amount_cents, row.cost_cents)}};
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

void answer_sales_detail(const httplib::Request& req, httplib::Response& res, const ReportService& reports) {
    const ReportFilter filter = parse_report_filter(req);
    const SalesDetailTotals totals = reports.sales_detail_totals(filter);
    if (format_is_csv(req) || format_is_xlsx(req)) {
        export_sales_detail(res, format_is_csv(req), reports, filter, totals);
        return;
    }
    nlohmann::json rows = nlohmann::json::array();
    for (const SalesDetailRow& row : reports.sales_detail(filter)) rows.push_back(sales_detail_row_json(row));
    send_json(res, {{"rows", std::move(rows)},
                    {"total", totals.count},
                    {"limit", filter.limit},
                    {"offset", filter.offset},
                    {"totals",
                     {{"qty", format_qty(totals.qty)},
                      {"amount_cents", totals.amount_cents},
                      {"cost_cents", totals.cost_cents},
                      {"profit_cents", totals.profit_cents}}}});
}

void answer_sales_profit(const httplib::Request& req, httplib::Response& res, const ReportService& reports,
                         const SettingService& settings) {
    const ReportFilter filter = parse_report_filter(req);
    const std::vector<SalesProfitRow> rows = reports.sales_profit(filter);
    const SystemSettings current = settings.load();
    if (format_is_csv(req) || format_is_xlsx(req)) {
        const std::string customer = filter.customer_id != 0 ? "ID " + std::to_string(filter.customer_id) : "全部";
        const TableHeading heading{"sales-profit-", "销售毛利",
                                   period_text(filter) + "；" + filter_id_text(filter.item_id, "商品") + "；客户 " +
                                       customer + "；收入取单据金额，成本取审核写入的库存流水，已反审核单据不计入；成本口径 " +
                                       cost_basis_text(current),
                                   true, kProfitColumns};
        SalesProfitRow total;
        std::vector<CellRow> table;
        for (const SalesProfitRow& r : rows) {
            table.push_back({Cell::text(r.item_code), Cell::text(r.item_name), Cell::text(r.unit),
                             Cell::text(format_qty(r.qty)), Cell::amount(r.revenue_cents), Cell::amount(r.cost_cents),
                             Cell::amount(r.profit_cents), Cell::text(percent_text(r.revenue_cents, r.profit_cents))});
            total.revenue_cents = checked_add(total.revenue_cents, r.revenue_cents);
            total.cost_cents = checked_add(total.cost_cents, r.cost_cents);
            total.profit_cents = checked_add(total.profit_cents, r.profit_cents);
        }
        table.push_back({Cell::text("合计"), Cell::text(""), Cell::text(""), Cell::text(""),
                         Cell::amount(total.revenue_cents), Cell::amount(total.cost_cents),
                         Cell::amount(total.profit_cents), Cell::text(percent_text(total.revenue_cents, total.profit_cents))});
        send_table(res, format_is_csv(req), heading, table);
        return;
    }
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
    send_json(res, list);
}

void answer_sales_summary(const httplib::Request& req, httplib::Response& res, const ReportService& reports) {
    const ReportFilter filter = parse_report_filter(req);
    const bool by_salesperson = req.has_param("dimension") && query_param(req, "dimension") == "salesperson";
    const std::vector<SalesSummaryRow> rows = reports.sales_summary(filter, by_salesperson ? "salesperson" : "customer");
    const SalesSummaryRow totals = sales_summary_totals(rows);
    if (format_is_csv(req) || format_is_xlsx(req)) {
        const TableHeading heading{by_salesperson ? "sales-salesperson-" : "sales-customer-", summary_title(by_salesperson),
                                   period_text(filter) + "；只计已审核的销售出库与销售退货；退货按负数冲减；毛利按出库时的移动加权成本",
                                   true, summary_columns(by_salesperson)};
        std::vector<CellRow> table;
        for (const SalesSummaryRow& r : rows) {
            table.push_back(summary_cells(r, by_salesperson, Cell::integer(r.customers),
                                          percent_text(totals.net_cents, r.net_cents)));
        }
        table.push_back(summary_cells(totals, by_salesperson, Cell::text(""), "100.00%"));
        send_table(res, format_is_csv(req), heading, table);
        return;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const SalesSummaryRow& r : rows) {
        nlohmann::json row = summary_figures_json(r);
        row["group_id"] = r.group_id;
        row["name"] = r.name;
        row["ratio"] = percent_text(totals.net_cents, r.net_cents);
        if (by_salesperson) row["customers"] = r.customers;
        list.push_back(std::move(row));
    }
    send_json(res, {{"rows", std::move(list)}, {"totals", summary_figures_json(totals)}});
}

}  // namespace vantri
