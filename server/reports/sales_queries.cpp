// The sales queries of ReportService: detail lines and their totals, profit per item and
// the summary per customer or salesperson. Each line's cost is the negated amount of the
// ledger row its approval wrote (same document, line and business type), 0 without one;
// its revenue is what it earned on the stock's footing (line_revenue.h); the profit per
// item adds the cost differences of the period (cost_differences.h), unless it is asked for
// one customer.
#include "reports/report_service.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/money.h"
#include "reports/collect_rows.h"
#include "reports/cost_differences.h"
#include "reports/line_revenue.h"
#include "reports/trade_conditions.h"

#include <algorithm>

namespace vantri {

namespace {

constexpr const char* kSalesTypes = "'SAL_OUT', 'SAL_RET'";
constexpr const char* kLineLedger =
    " LEFT JOIN stock_ledger s ON s.doc_id = h.id AND s.doc_line_id = l.id AND s.biz_type = h.doc_type";
constexpr unsigned kDetailFields = kFilterCustomer | kFilterItem | kFilterWarehouse | kFilterSalesperson;

// The line's revenue, negated for a return.
std::string signed_revenue_sql(sqlite3* conn) {
    const std::string revenue = line_revenue_sql(conn);
    return "CASE WHEN h.doc_type = 'SAL_RET' THEN -" + revenue + " ELSE " + revenue + " END";
}

bool scan_sales_detail(sqlite3* conn, const ReportFilter& filter, const SalesDetailSink& sink) {
    const SqlConditions c = trade_conditions(kSalesTypes, filter, kDetailFields);
    const std::string sql = trade_lines_sql(R"(h.doc_date, h.doc_no, COALESCE(NULLIF(h.customer, ''), '未指定客户'),
       COALESCE(NULLIF(h.salesperson_name, ''), '未指定业务员'), i.code, i.name, i.spec, i.unit,
       CASE WHEN h.doc_type = 'SAL_RET' THEN -l.qty ELSE l.qty END, l.price_cents,
       CASE WHEN h.doc_type = 'SAL_RET' THEN -l.amount_cents ELSE l.amount_cents END, -COALESCE(s.amount_cents, 0), )" +
                                                signed_revenue_sql(conn),
                                            "", std::string(" JOIN item i ON i.id = l.item_id") + kLineLedger, c,
                                            filter.limit > 0);
    Stmt st(conn, sql);
    const int next = c.bind(st);
    st.bind_int(next, filter.limit > 0 ? filter.limit : -1);
    st.bind_int(next + 1, filter.offset);
    SalesDetailRow row;
    while (st.step()) {
        row.doc_date = st.column_text(0);
        row.doc_no = st.column_text(1);
        row.customer = st.column_text(2);
        row.salesperson = st.column_text(3);
        row.item_code = st.column_text(4);
        row.item_name = st.column_text(5);
        row.spec = st.column_text(6);
        row.unit = st.column_text(7);
        row.qty = st.column_int(8);
        row.price_cents = st.column_int(9);
        row.amount_cents = st.column_int(10);
        row.cost_cents = st.column_int(11);
        row.revenue_cents = st.column_int(12);
        if (!sink(row)) return false;
    }
    return true;
}

// Adds each item's cost differences to its row, or a row of its own (no sales) in code
// order.
void add_cost_differences(std::vector<SalesProfitRow>& rows, const std::vector<ItemCostDifference>& differences) {
    for (const ItemCostDifference& d : differences) {
        const auto at = std::find_if(rows.begin(), rows.end(), [&](const SalesProfitRow& r) { return r.item_id == d.item_id; });
        if (at != rows.end()) {
            at->cost_cents = checked_add(at->cost_cents, d.cost_cents);
            continue;
        }
        const auto before = std::find_if(rows.begin(), rows.end(), [&](const SalesProfitRow& r) { return r.item_code > d.item_code; });
        rows.insert(before, {d.item_id, d.item_code, d.item_name, d.unit, 0, 0, d.cost_cents, 0});
    }
}

}  // namespace

bool ReportService::stream_sales_detail(const ReportFilter& filter, const SalesDetailSink& sink) const {
    bool completed = false;
    db_.read_own_connection([&](sqlite3* conn) { completed = scan_sales_detail(conn, filter, sink); });
    return completed;
}

std::vector<SalesDetailRow> ReportService::sales_detail(const ReportFilter& filter) const {
    return collect_rows<SalesDetailRow>(
        db_, [&](sqlite3* conn, const SalesDetailSink& sink) { return scan_sales_detail(conn, filter, sink); });
}

SalesDetailTotals ReportService::sales_detail_totals(const ReportFilter& filter) const {
    const SqlConditions c = trade_conditions(kSalesTypes, filter, kDetailFields);
    SalesDetailTotals totals;
    db_.read([&](sqlite3* conn) {
        const std::string sql = R"(SELECT COUNT(*), COALESCE(SUM(CASE WHEN h.doc_type = 'SAL_RET' THEN -l.qty ELSE l.qty END), 0),
       COALESCE(SUM(CASE WHEN h.doc_type = 'SAL_RET' THEN -l.amount_cents ELSE l.amount_cents END), 0),
       -COALESCE(SUM(s.amount_cents), 0), COALESCE(SUM()" + signed_revenue_sql(conn) + R"(), 0)
FROM doc_header h JOIN doc_line l ON l.doc_id = h.id)" +
                                std::string(kLineLedger) + c.where + ";";
        Stmt st(conn, sql);
        c.bind(st);
        if (st.step()) {
            totals.count = st.column_int(0);
            totals.qty = st.column_int(1);
            totals.amount_cents = st.column_int(2);
            totals.cost_cents = st.column_int(3);
            totals.revenue_cents = st.column_int(4);
        }
    });
    totals.profit_cents = checked_sub(totals.revenue_cents, totals.cost_cents);
    return totals;
}

std::vector<SalesProfitRow> ReportService::sales_profit(const ReportFilter& filter) const {
    const SqlConditions c = trade_conditions(kSalesTypes, filter, kFilterItem | kFilterCustomer);
    std::vector<SalesProfitRow> rows;
    db_.read([&](sqlite3* conn) {
        const std::string sql = R"(SELECT i.id, i.code, i.name, i.unit,
       SUM(CASE WHEN h.doc_type = 'SAL_RET' THEN -l.qty ELSE l.qty END),
       SUM()" + signed_revenue_sql(conn) + R"(),
       -SUM(COALESCE(s.amount_cents, 0))
FROM doc_header h JOIN doc_line l ON l.doc_id = h.id JOIN item i ON i.id = l.item_id)" +
                                std::string(kLineLedger) + c.where + " GROUP BY i.id ORDER BY i.code;";
        Stmt st(conn, sql);
        c.bind(st);
        while (st.step()) {
            rows.push_back({st.column_int(0), st.column_text(1), st.column_text(2), st.column_text(3), st.column_int(4),
                            st.column_int(5), st.column_int(6), 0});
        }
        // The cost differences of the period belong to an item, not to a customer.
        if (filter.customer_id == 0) add_cost_differences(rows, cost_differences_by_item(conn, filter.from, filter.to, filter.item_id));
    });
    for (SalesProfitRow& r : rows) r.profit_cents = checked_sub(r.revenue_cents, r.cost_cents);
    return rows;
}

std::vector<SalesSummaryRow> ReportService::sales_summary(const ReportFilter& filter, const std::string& dimension) const {
    const bool by_salesperson = dimension == "salesperson";
    const std::string key = by_salesperson ? "h.salesperson_id" : "h.customer_id";
    const std::string name = by_salesperson ? "COALESCE(NULLIF(MAX(h.salesperson_name), ''), '未指定业务员')"
                                            : "COALESCE(NULLIF(MAX(h.customer), ''), '未指定客户')";
    const SqlConditions c = trade_conditions(kSalesTypes, filter, kDetailFields);
    std::vector<SalesSummaryRow> rows;
    db_.read([&](sqlite3* conn) {
        const std::string revenue = line_revenue_sql(conn);
        const std::string sql = "SELECT " + key + ", " + name + R"(, COUNT(DISTINCT h.id), COUNT(DISTINCT h.customer_id),
       SUM(CASE WHEN h.doc_type = 'SAL_OUT' THEN l.qty ELSE -l.qty END),
       SUM(CASE WHEN h.doc_type = 'SAL_OUT' THEN )" + revenue + R"( ELSE 0 END) AS sales_cents,
       SUM(CASE WHEN h.doc_type = 'SAL_RET' THEN )" + revenue + R"( ELSE 0 END) AS return_cents,
       -SUM(COALESCE(s.amount_cents, 0))
FROM doc_header h JOIN doc_line l ON l.doc_id = h.id)" +
                                std::string(kLineLedger) + c.where + " GROUP BY " + key +
                                " ORDER BY (sales_cents - return_cents) DESC, " + name + " ASC;";
        Stmt st(conn, sql);
        c.bind(st);
        while (st.step()) {
            SalesSummaryRow r{st.column_int(0), st.column_text(1), st.column_int(2), st.column_int(3),
                              st.column_int(4), st.column_int(5),  st.column_int(6), 0, st.column_int(7), 0};
            r.net_cents = checked_sub(r.sales_cents, r.return_cents);
            r.profit_cents = checked_sub(checked_sub(r.sales_cents, r.cost_cents), r.return_cents);
            rows.push_back(std::move(r));
        }
    });
    return rows;
}

}  // namespace vantri
