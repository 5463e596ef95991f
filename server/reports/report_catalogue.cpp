/*
 * Holds the table of all reports and the lookups and JSON derived from it. build_catalogue writes
 * one entry per report, tying its key, route and permission to the answer and print functions of
 * the report headers; report_catalogue builds that table once and hands out the same instance from
 * then on. report_def, the download column functions and report_catalogue_json all read that
 * instance or an entry of it. The last two functions are a ready-made answer and print for entries
 * that supply a rows query.
 */
#include "reports/report_catalogue.h"

#include "reports/aging_report.h"
#include "reports/answer_report.h"
#include "reports/fund_reports.h"
#include "reports/partner_statement.h"
#include "reports/purchase_reports.h"
#include "reports/sales_reports.h"
#include "reports/stock_ledger_report.h"
#include "reports/stock_reports.h"

#include <stdexcept>

namespace vantri {

namespace {

using Columns = std::vector<ReportColumn>;

// Appends without removing duplicates. The first list comes by value, so a shared constant such as
// kSalesFilters stays unchanged. At least one argument must be a real vector, because T cannot be
// deduced from two braced lists.
template <typename T>
std::vector<T> joined(std::vector<T> first, const std::vector<T>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// The sales summaries' columns after the group's own ones (by customer or by salesperson).
const Columns kSalesFigures = {
    {"qty", "销售数量", "INTEGER", "RIGHT", 16},
    {"sales_cents", "销售额（元）", "MONEY", "RIGHT", 20},
    {"return_cents", "退货额（元）", "MONEY", "RIGHT", 20},
    {"net_cents", "净销售额（元）", "MONEY", "RIGHT", 20},
    {"cost_cents", "成本（元）", "MONEY", "RIGHT", 18},
    {"profit_cents", "毛利（元）", "MONEY", "RIGHT", 18},
    {"margin", "毛利率", "TEXT", "RIGHT", 14},
    {"ratio", "销售额占比", "TEXT", "RIGHT", 16},
};

// The purchase summaries' columns after the group's own ones, each at its width.
Columns purchase_figures(std::int32_t qty_width, std::int32_t amount_width) {
    // The keys must match those figures_json writes in purchase_reports.cpp. Two columns take the
    // quantity width and four the amount width: (16, 20) makes 2 × 16 + 4 × 20 = 112 mm, (14, 18)
    // makes 100 mm, which leaves the item summary more room for its four own columns.
    return {
        {"in_qty", "入库数量", "INTEGER", "RIGHT", qty_width},
        {"in_amount_cents", "入库金额（元）", "MONEY", "RIGHT", amount_width},
        {"return_amount_cents", "退货额（元）", "MONEY", "RIGHT", amount_width},
        {"qty", "净数量", "INTEGER", "RIGHT", qty_width},
        {"amount_cents", "净金额（元）", "MONEY", "RIGHT", amount_width},
        {"avg_price_cents", "入库均价（元）", "MONEY", "RIGHT", amount_width},
    };
}

constexpr const char* kStock = "stock.read";
constexpr const char* kFinance = "finance.read";

using Filters = std::vector<std::string>;
// These lists and kSalesFigures are initialised at program start, but build_catalogue reads them
// on the first report_catalogue call. That call must therefore not come from a static initialiser
// in another source file, where they might not be constructed yet.
const Filters kPeriodItemWarehouse = {"from", "to", "item_id", "warehouse_id"};
const Filters kSalesFilters = {"from", "to", "customer_id", "item_id", "warehouse_id", "salesperson_id"};
// Naming a parameter here does not make a report read it: the purchase answers parse the query
// themselves, and this list tells clients what to send. Change both together.
const Filters kPurchaseFilters = {"from", "to", "supplier_id", "item_id", "warehouse_id"};

// Rows: key, route, title, permission, filters, answer, print, columns[, rows query][,
// download order].
std::vector<ReportDef> build_catalogue() {
    // Fields are filled by position, and key, route, title and permission are all strings, so
    // swapping two of them still compiles. The trailing rows and download_keys may be left off and
    // default to null and empty.
    std::vector<ReportDef> reports;
    reports.push_back({"stock-balance", "stock-balance", "库存余额表", kStock, {"warehouse_id", "item_id", "hide_zero"},
        answer_stock_balance, print_stock_balance, {
        {"item_code", "商品编码", "TEXT", "LEFT", 26},
        {"item_name", "商品名称", "TEXT", "LEFT", 44},
        {"unit", "单位", "TEXT", "CENTER", 12},
        {"warehouse_code", "仓库编码", "TEXT", "LEFT", 22},
        {"warehouse_name", "仓库名称", "TEXT", "LEFT", 28},
        {"qty", "数量", "INTEGER", "RIGHT", 14},
        {"amount_cents", "金额（元）", "MONEY", "RIGHT", 22},
    }});
    // Lists limit and offset among its filters, as the sales and purchase details do; the other
    // stock reports have no paging parameters.
    reports.push_back({"stock-ledger", "stock-ledger", "库存流水明细", kStock,
        {"from", "to", "item_id", "warehouse_id", "flow", "biz_category", "limit", "offset"}, answer_stock_ledger,
        print_stock_ledger, {
        {"biz_time", "时间", "TEXT", "LEFT", 22},
        {"biz_type", "类型", "TEXT", "CENTER", 22},
        {"biz_category", "业务类型", "TEXT", "CENTER", 12},
        {"doc_no", "单据号", "TEXT", "LEFT", 26},
        {"item_code", "商品编码", "TEXT", "LEFT", 22},
        {"item_name", "商品名称", "TEXT", "LEFT", 30},
        {"warehouse_name", "仓库", "TEXT", "LEFT", 20},
        {"qty", "数量", "INTEGER", "RIGHT", 12},
        {"amount_cents", "金额（元）", "MONEY", "RIGHT", 18},
    }});
    reports.push_back({"goods-flow", "goods-flow", "收发明细", kStock, kPeriodItemWarehouse, answer_goods_flow,
        print_goods_flow, {
        {"item_code", "商品编码", "TEXT", "LEFT", 20},
        {"item_name", "商品名称", "TEXT", "LEFT", 30},
        {"unit", "单位", "TEXT", "CENTER", 10},
        {"warehouse_code", "仓库编码", "TEXT", "LEFT", 20},
        {"warehouse_name", "仓库名称", "TEXT", "LEFT", 20},
        {"opening_qty", "期初数量", "INTEGER", "RIGHT", 12},
        {"in_qty", "收入数量", "INTEGER", "RIGHT", 12},
        {"out_qty", "发出数量", "INTEGER", "RIGHT", 12},
        {"closing_qty", "期末数量", "INTEGER", "RIGHT", 12},
        {"in_amount_cents", "收入金额（元）", "MONEY", "RIGHT", 18},
        {"out_amount_cents", "发出金额（元）", "MONEY", "RIGHT", 18},
        {"adjust_amount_cents", "其他调整（元）", "MONEY", "RIGHT", 16},
    }});
    // Takes the same filters as goods-flow but has no warehouse columns, so a row does not name
    // the warehouse it was filtered by.
    reports.push_back({"inventory-summary", "inventory-summary", "进销存汇总", kStock, kPeriodItemWarehouse,
        answer_inventory_summary, print_inventory_summary, {
        {"item_code", "商品编码", "TEXT", "LEFT", 24},
        {"item_name", "商品名称", "TEXT", "LEFT", 28},
        {"unit", "单位", "TEXT", "CENTER", 10},
        {"opening_qty", "期初数量", "INTEGER", "RIGHT", 12},
        {"opening_amount_cents", "期初金额（元）", "MONEY", "RIGHT", 15},
        {"in_qty", "入库数量", "INTEGER", "RIGHT", 12},
        {"in_amount_cents", "入库金额（元）", "MONEY", "RIGHT", 15},
        {"out_qty", "出库数量", "INTEGER", "RIGHT", 12},
        {"out_amount_cents", "出库金额（元）", "MONEY", "RIGHT", 15},
        {"adjust_amount_cents", "其他调整（元）", "MONEY", "RIGHT", 14},
        {"closing_qty", "期末数量", "INTEGER", "RIGHT", 12},
        {"closing_amount_cents", "期末金额（元）", "MONEY", "RIGHT", 15},
    }});
    // The margin is of type PERCENT here but TEXT in kSalesFigures, so the two columns are not
    // interchangeable although they share a key.
    reports.push_back({"sales-profit", "sales-profit", "销售毛利", kFinance, {"from", "to", "item_id", "customer_id"},
        answer_sales_profit, print_sales_profit, {
        {"item_code", "商品编码", "TEXT", "LEFT", 24},
        {"item_name", "商品名称", "TEXT", "LEFT", 38},
        {"unit", "单位", "TEXT", "CENTER", 10},
        {"qty", "销售数量", "INTEGER", "RIGHT", 12},
        {"revenue_cents", "销售收入（元）", "MONEY", "RIGHT", 18},
        {"cost_cents", "销售成本（元）", "MONEY", "RIGHT", 18},
        {"profit_cents", "毛利（元）", "MONEY", "RIGHT", 18},
        {"margin", "毛利率", "PERCENT", "RIGHT", 12},
    }});
    // Shares its route and both functions with sales-salesperson. The two entries stay separate
    // because each has its own key, title and leading columns.
    reports.push_back({"sales-customer", "sales-summary", "销售报表（按客户）", kFinance, joined(kSalesFilters, {"dimension"}),
        answer_sales_summary, print_sales_summary, joined({
        {"name", "客户", "TEXT", "LEFT", 40},
        {"orders", "单数", "INTEGER", "RIGHT", 12},
    }, kSalesFigures)});
    reports.push_back({"sales-salesperson", "sales-summary", "销售报表（按业务员）", kFinance,
        joined(kSalesFilters, {"dimension"}), answer_sales_summary, print_sales_summary, joined({
        {"name", "业务员", "TEXT", "LEFT", 32},
        {"orders", "单数", "INTEGER", "RIGHT", 12},
        {"customers", "客户数", "INTEGER", "RIGHT", 14},
    }, kSalesFigures)});
    // The download fills these columns by position from detail_cells and detail_totals_cells,
    // while the print and the JSON go by key. A new column therefore needs a key in
    // purchase_detail_row_json and a cell in both of those functions.
    reports.push_back({"purchase-detail", "purchase-detail", "采购明细", kFinance, joined(kPurchaseFilters, {"limit", "offset"}),
        answer_purchase_detail, print_purchase_detail, {
        {"date", "日期", "TEXT", "LEFT", 22},
        {"doc_no", "单号", "TEXT", "LEFT", 28},
        {"kind", "类型", "TEXT", "CENTER", 14},
        {"supplier", "供应商", "TEXT", "LEFT", 30},
        {"item_code", "商品编码", "TEXT", "LEFT", 24},
        {"item_name", "商品名称", "TEXT", "LEFT", 34},
        {"spec", "规格", "TEXT", "LEFT", 20},
        {"unit", "单位", "TEXT", "CENTER", 10},
        {"warehouse_name", "仓库", "TEXT", "LEFT", 22},
        {"qty", "数量", "INTEGER", "RIGHT", 14},
        {"price_cents", "单价（元）", "MONEY", "RIGHT", 16},
        {"amount_cents", "金额（元）", "MONEY", "RIGHT", 18},
    }});
    // This key is also spelled out in answer_purchase_summary and print_purchase_summary. Renaming
    // it here alone would make the answer throw from report_def and the print fall through to the
    // item layout.
    reports.push_back({"purchase-summary-supplier", "purchase-summary", "采购汇总（按供应商）", kFinance,
        joined(kPurchaseFilters, {"by"}), answer_purchase_summary, print_purchase_summary, joined({
        {"supplier", "供应商", "TEXT", "LEFT", 40},
    }, purchase_figures(16, 20))});
    // Its key is spelled out in answer_purchase_summary as well. The download puts the totals
    // caption under whichever column stands first, here item_code. The widths add up to 82 + 100 =
    // 182 mm, against 40 + 112 = 152 mm by supplier.
    reports.push_back({"purchase-summary-item", "purchase-summary", "采购汇总（按商品）", kFinance,
        joined(kPurchaseFilters, {"by"}), answer_purchase_summary, print_purchase_summary, joined({
        {"item_code", "商品编码", "TEXT", "LEFT", 20},
        {"item_name", "商品名称", "TEXT", "LEFT", 34},
        {"spec", "规格", "TEXT", "LEFT", 18},
        {"unit", "单位", "TEXT", "CENTER", 10},
    }, purchase_figures(14, 18))});
    reports.push_back({"other-flow-summary", "other-flow-summary", "其他出入库汇总", kStock,
        {"from", "to", "warehouse_id", "biz_category"}, answer_other_flow_summary, print_other_flow_summary, {
        {"category", "业务类型", "TEXT", "LEFT", 36},
        {"in_qty", "入库数量", "INTEGER", "RIGHT", 34},
        {"in_amount_cents", "入库金额（元）", "MONEY", "RIGHT", 36},
        {"out_qty", "出库数量", "INTEGER", "RIGHT", 34},
        {"out_amount_cents", "出库金额（元）", "MONEY", "RIGHT", 36},
    }});
    // Takes a single as_of date in place of a from/to period, as fund-balances does.
    reports.push_back({"ar-ap-aging", "ar-ap-aging", "应收应付余额与账龄", kFinance, {"direction", "as_of"}, answer_ar_ap_aging,
        print_ar_ap_aging, {
        {"partner_name", "往来单位", "TEXT", "LEFT", 36},
        {"direction", "方向", "TEXT", "CENTER", 12},
        {"total_cents", "合计（元）", "MONEY", "RIGHT", 18},
        {"not_due_cents", "未到期（元）", "MONEY", "RIGHT", 18},
        {"d1_30_cents", "1-30 天（元）", "MONEY", "RIGHT", 18},
        {"d31_60_cents", "31-60 天（元）", "MONEY", "RIGHT", 18},
        {"d61_90_cents", "61-90 天（元）", "MONEY", "RIGHT", 18},
        {"d90_plus_cents", "90 天以上（元）", "MONEY", "RIGHT", 18},
    }});
    reports.push_back({"statement", "statement", "对账单", kFinance, {"partner_key", "direction", "from", "to"},
        answer_partner_statement, print_statement, {
        {"date", "日期", "TEXT", "LEFT", 22},
        {"kind", "类型", "TEXT", "CENTER", 14},
        {"doc_no", "单号", "TEXT", "LEFT", 30},
        {"summary", "摘要", "TEXT", "LEFT", 42},
        {"increase_cents", "增加（元）", "MONEY", "RIGHT", 18},
        {"decrease_cents", "减少（元）", "MONEY", "RIGHT", 18},
        {"balance_cents", "余额（元）", "MONEY", "RIGHT", 18},
    }});
    // The download puts doc_no before kind, the print the other way round. The nullptr fills the
    // place of the rows query so that the key list lands in download_keys. That list must name all
    // ten columns, since one left out would vanish from the download without an error.
    reports.push_back({"fund-ledger", "fund-ledger", "资金流水", kFinance, {"account_id", "from", "to"}, answer_fund_ledger,
        print_fund_ledger, {
        {"date", "日期", "TEXT", "LEFT", 22},
        {"kind", "类型", "TEXT", "CENTER", 12},
        {"doc_no", "单号", "TEXT", "LEFT", 30},
        {"partner_name", "往来单位", "TEXT", "LEFT", 30},
        {"method", "结算方式", "TEXT", "CENTER", 14},
        {"operator", "经办人", "TEXT", "LEFT", 16},
        {"summary", "摘要", "TEXT", "LEFT", 36},
        {"income_cents", "收入（元）", "MONEY", "RIGHT", 18},
        {"expense_cents", "支出（元）", "MONEY", "RIGHT", 18},
        {"balance_cents", "余额（元）", "MONEY", "RIGHT", 18},
    }, nullptr, {"date", "doc_no", "kind", "partner_name", "method", "operator", "summary", "income_cents", "expense_cents",
        "balance_cents"}});

    // Answers without a print of their own.
    reports.push_back({"sales-detail", "sales-detail", "销售明细", kFinance, joined(kSalesFilters, {"limit", "offset"}),
        answer_sales_detail, nullptr, {
        {"date", "日期", "TEXT", "LEFT"},
        {"doc_no", "单号", "TEXT", "LEFT"},
        {"customer", "客户", "TEXT", "LEFT"},
        {"salesperson", "业务员", "TEXT", "LEFT"},
        {"item_code", "商品编码", "TEXT", "LEFT"},
        {"item_name", "商品名称", "TEXT", "LEFT"},
        {"spec", "规格", "TEXT", "LEFT"},
        {"unit", "单位", "TEXT", "CENTER"},
        {"qty", "数量", "INTEGER", "RIGHT"},
        {"price_cents", "单价（元）", "MONEY", "RIGHT"},
        {"amount_cents", "金额（元）", "MONEY", "RIGHT"},
        {"revenue_cents", "收入（元）", "MONEY", "RIGHT"},
        {"cost_cents", "成本（元）", "MONEY", "RIGHT"},
        {"profit_cents", "毛利（元）", "MONEY", "RIGHT"},
    }});
    // The columns leave width_mm at its default of 0, since widths matter to prints alone and this
    // report has no printer.
    reports.push_back({"fund-balances", "fund-balances", "账户余额一览", kFinance, {"as_of"}, answer_fund_balances, nullptr, {
        {"code", "账户编码", "TEXT", "LEFT"},
        {"name", "账户名称", "TEXT", "LEFT"},
        {"kind", "类型", "TEXT", "CENTER"},
        {"opening_cents", "期初（元）", "MONEY", "RIGHT"},
        {"inflow_cents", "累计收入（元）", "MONEY", "RIGHT"},
        {"outflow_cents", "累计支出（元）", "MONEY", "RIGHT"},
        {"balance_cents", "余额（元）", "MONEY", "RIGHT"},
    }});
    // Has no columns, so download_columns yields an empty list for it; the entry still supplies
    // the route, title and permission.
    reports.push_back({"dashboard", "dashboard", "经营看板", kFinance, {"today"}, answer_dashboard, nullptr, {}});
    return reports;
}

}  // namespace

const std::vector<ReportDef>& report_catalogue() {
    // Should building throw, nothing is kept and the next call tries again.
    static const std::vector<ReportDef> catalogue = build_catalogue();
    return catalogue;
}

// A linear search that returns the first match, so keys must be unique: a second entry with the
// same key could never be found here.
const ReportDef& report_def(std::string_view key) {
    for (const ReportDef& report : report_catalogue()) {
        if (report.key == key) return report;
    }
    throw std::logic_error("no report " + std::string(key));
}

// The pointers lead into report.columns, so the definition passed in must outlive the result; a
// temporary would leave them dangling.
std::vector<const ReportColumn*> download_columns(const ReportDef& report) {
    std::vector<const ReportColumn*> columns;
    if (report.download_keys.empty()) {
        for (const ReportColumn& column : report.columns) columns.push_back(&column);
        return columns;
    }
    // The outer loop runs over the keys, so their order wins: the fund ledger's date, kind, doc_no
    // comes out as date, doc_no, kind. A key that matches no column is skipped silently, and a key
    // listed twice yields its column twice.
    for (const std::string& key : report.download_keys) {
        for (const ReportColumn& column : report.columns) {
            if (column.key == key) columns.push_back(&column);
        }
    }
    return columns;
}

// Goes through download_columns so that the captions follow the same order as the columns it
// yields.
std::vector<std::string> download_labels(const ReportDef& report) {
    std::vector<std::string> labels;
    for (const ReportColumn* column : download_columns(report)) labels.push_back(column->label);
    return labels;
}

// Gives the print order; a separate download order does not show here. Columns without a width go
// out with width_mm 0.
nlohmann::json columns_to_json(const std::vector<ReportColumn>& columns) {
    nlohmann::json list = nlohmann::json::array();
    for (const ReportColumn& c : columns) {
        list.push_back({{"key", c.key}, {"label", c.label}, {"type", c.type}, {"align", c.align}, {"width_mm", c.width_mm}});
    }
    return list;
}

// Reports that share a route each get an object with the same route value: both purchase summaries
// show /api/reports/purchase-summary and differ by key. Whether a report is printable follows from
// its print function, so there is no flag to keep in step.
nlohmann::json report_catalogue_json() {
    nlohmann::json list = nlohmann::json::array();
    for (const ReportDef& report : report_catalogue()) {
        list.push_back({{"key", report.key},
                        {"route", "/api/reports/" + report.route},
                        {"title", report.title},
                        {"permission", report.permission},
                        {"printable", report.print != nullptr},
                        {"filters", report.filters},
                        {"columns", columns_to_json(report.columns)}});
    }
    return list;
}

// The entry must have a rows query, because the pointer is called without a check.
void answer_listed_report(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                          const ReportSources& sources) {
    const ReportFilter filter = parse_report_filter(req);
    // Runs the query once, before the format is chosen, so the JSON and the download are made from
    // the same rows.
    const nlohmann::json rows = report.rows(sources, filter);
    answer_report(req, res, [&] { return rows; }, [&] {
        DownloadTable table = report_table(report, period_text(filter));
        for (const nlohmann::json& row : rows) table.rows.push_back(report_cells(report, row));
        return table;
    });
}

// Also needs an entry with a rows query. It sets just the subtitle and the rows, so the preset
// title stays and the totals and header fields are left as they were.
void print_listed_report(const ReportPrint& print) {
    print.render.subtitle = period_text(print.filter);
    print.render.rows = print.report.rows(print.sources, print.filter);
}

}  // namespace vantri
