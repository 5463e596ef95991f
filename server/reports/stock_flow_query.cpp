#include "reports/stock_flow_query.h"

#include "core/db.h"
#include "core/sql_params.h"
#include "core/stmt.h"
#include "reports/ledger_period.h"
#include "reports/ledger_time_split.h"
#include "reports/report_service.h"

#include <algorithm>


namespace vantri {

namespace {

constexpr std::size_t kDateLength = 10;  // "YYYY-MM-DD"

// A statement text put together in reading order, with its parameters in the order of
// their "?".
struct SqlText {
    std::string text;
    std::vector<SqlParam> params;

    SqlText& add(std::string_view part) {
        text += part;
        return *this;
    }
    SqlText& add(std::string_view part, SqlParam value) {
        text += part;
        params.push_back(std::move(value));
        return *this;
    }
};

std::string from_bound(const ReportFilter& f) { return f.from.empty() ? std::string() : f.from + " 00:00:00"; }

// The end of the period on l.biz_time. A `to` of a date's length compares the whole
// text: every time of that day sorts below the date followed by "~".
void add_period_end(SqlText& sql, const ReportFilter& f) {
    if (f.to.size() == kDateLength) {
        sql.add("l.biz_time < ?", ledger_period_end(f));
    } else {
        sql.add("substr(l.biz_time, 1, 10) <= ?", f.to);
    }
}

// One row per stored balance of the filter's items and warehouses: item_id,
// warehouse_id, opening_qty, opening_amount, in_qty, out_qty, in_amount, out_amount,
// adjust_amount. The ledger is reached through (item_id, warehouse_id, biz_time), so
// only the rows of the chosen side and of the period are read.
SqlText pair_flows(const ReportFilter& f, OpeningSource source) {
    const bool balance_side = source == OpeningSource::StoredBalance;
    const bool has_from = !f.from.empty();
    const bool has_to = !f.to.empty();
    SqlText sql;
    sql.add("SELECT b.item_id AS item_id, b.warehouse_id AS warehouse_id, ");
    if (balance_side) {
        sql.add("b.qty - COALESCE(SUM(l.qty), 0) AS opening_qty, "
                "b.amount_cents - COALESCE(SUM(l.amount_cents), 0) AS opening_amount, ");
    } else if (has_from) {
        sql.add("COALESCE(SUM(CASE WHEN l.biz_time < ? THEN l.qty ELSE 0 END), 0) AS opening_qty, ", from_bound(f));
        sql.add("COALESCE(SUM(CASE WHEN l.biz_time < ? THEN l.amount_cents ELSE 0 END), 0) AS opening_amount, ",
                from_bound(f));
    } else {
        sql.add("0 AS opening_qty, 0 AS opening_amount, ");
    }
    // On the side of the earlier rows the join stops at the end of the period (or at its
    // start when the period ends before it begins), so the period's rows are those from
    // its start on; an end of another length than a date's is tested per row instead.
    const bool end_in_join = !balance_side && f.to.size() == kDateLength;
    const bool end_per_row = has_to && !end_in_join;
    auto in_period = [&](std::string_view movement) {
        sql.add("COALESCE(SUM(CASE WHEN ");
        if (end_per_row) {
            add_period_end(sql, f);
            sql.add(" AND ");
        }
        if (!balance_side && has_from) sql.add("l.biz_time >= ? AND ", from_bound(f));
        sql.add(movement);
    };
    in_period("l.qty > 0 THEN l.qty ELSE 0 END), 0) AS in_qty, ");
    in_period("l.qty < 0 THEN -l.qty ELSE 0 END), 0) AS out_qty, ");
    in_period("l.qty > 0 THEN l.amount_cents ELSE 0 END), 0) AS in_amount, ");
    in_period("l.qty < 0 THEN -l.amount_cents ELSE 0 END), 0) AS out_amount, ");
    in_period("l.qty = 0 THEN l.amount_cents ELSE 0 END), 0) AS adjust_amount");
    sql.add(balance_side ? " FROM stock_balance b LEFT JOIN" : " FROM stock_balance b JOIN");
    sql.add(" stock_ledger l ON l.item_id = b.item_id AND l.warehouse_id = b.warehouse_id");
    if (balance_side && has_from) sql.add(" AND l.biz_time >= ?", from_bound(f));
    if (end_in_join) sql.add(" AND l.biz_time < ?", std::max(ledger_period_end(f), from_bound(f)));
    const char* glue = " WHERE ";
    if (f.item_id != 0) {
        sql.add(glue).add("b.item_id = ?", f.item_id);
        glue = " AND ";
    }
    if (f.warehouse_id != 0) sql.add(glue).add("b.warehouse_id = ?", f.warehouse_id);
    sql.add(" GROUP BY b.item_id, b.warehouse_id");
    return sql;
}

OpeningSource resolved(sqlite3* conn, const ReportFilter& f, OpeningSource source) {
    return source == OpeningSource::Cheaper ? cheaper_opening_source(conn, f) : source;
}

}  // namespace

OpeningSource cheaper_opening_source(sqlite3* conn, const ReportFilter& f) {
    if (f.from.empty()) return OpeningSource::EarlierRows;  // nothing lies before the period
    if (f.to.empty()) return OpeningSource::StoredBalance;  // nothing lies after it
    const LedgerSplit split = estimate_ledger_split(conn, from_bound(f), ledger_period_end(f));
    return split.after < split.before ? OpeningSource::StoredBalance : OpeningSource::EarlierRows;
}

std::vector<GoodsFlowRow> query_goods_flow(sqlite3* conn, const ReportFilter& f, OpeningSource source) {
    const SqlText pairs = pair_flows(f, resolved(conn, f, source));
    Stmt st(conn, "SELECT i.id, i.code, i.name, i.unit, w.code, w.name, f.opening_qty, f.in_qty, f.out_qty, f.in_amount, "
                  "f.out_amount, f.adjust_amount FROM (" + pairs.text + ") f JOIN item i ON i.id = f.item_id "
                  "JOIN warehouse w ON w.id = f.warehouse_id WHERE f.opening_qty <> 0 OR f.in_qty <> 0 OR "
                  "f.out_qty <> 0 OR f.in_amount <> 0 OR f.out_amount <> 0 OR f.adjust_amount <> 0 "
                  "ORDER BY i.code, w.code, i.id, w.id;");
    bind_params(st, pairs.params);
    std::vector<GoodsFlowRow> rows;
    while (st.step()) {
        GoodsFlowRow r;
        r.item_id = st.column_int(0);
        r.item_code = st.column_text(1);
        r.item_name = st.column_text(2);
        r.unit = st.column_text(3);
        r.warehouse_code = st.column_text(4);
        r.warehouse_name = st.column_text(5);
        r.opening_qty = st.column_int(6);
        r.in_qty = st.column_int(7);
        r.out_qty = st.column_int(8);
        r.closing_qty = r.opening_qty + r.in_qty - r.out_qty;
        r.in_amount_cents = st.column_int(9);
        r.out_amount_cents = st.column_int(10);
        r.adjust_amount_cents = st.column_int(11);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<InventorySummaryRow> query_inventory_summary(sqlite3* conn, const ReportFilter& f, OpeningSource source) {
    const SqlText pairs = pair_flows(f, resolved(conn, f, source));
    Stmt st(conn, "SELECT i.id, i.code, i.name, i.unit, SUM(f.opening_qty) AS oq, SUM(f.in_qty) AS iq, "
                  "SUM(f.out_qty) AS xq, SUM(f.opening_amount) AS oa, SUM(f.in_amount) AS ia, SUM(f.out_amount) AS xa, "
                  "SUM(f.adjust_amount) AS aa FROM (" + pairs.text + ") f JOIN item i ON i.id = f.item_id GROUP BY i.id "
                  "HAVING oq <> 0 OR iq <> 0 OR xq <> 0 OR oa <> 0 OR ia <> 0 OR xa <> 0 OR aa <> 0 "
                  "ORDER BY i.code, i.id;");
    bind_params(st, pairs.params);
    std::vector<InventorySummaryRow> rows;
    while (st.step()) {
        InventorySummaryRow r;
        r.item_id = st.column_int(0);
        r.item_code = st.column_text(1);
        r.item_name = st.column_text(2);
        r.unit = st.column_text(3);
        r.opening_qty = st.column_int(4);
        r.in_qty = st.column_int(5);
        r.out_qty = st.column_int(6);
        r.closing_qty = r.opening_qty + r.in_qty - r.out_qty;
        r.opening_amount_cents = st.column_int(7);
        r.in_amount_cents = st.column_int(8);
        r.out_amount_cents = st.column_int(9);
        r.adjust_amount_cents = st.column_int(10);
        r.closing_amount_cents = r.opening_amount_cents + r.in_amount_cents - r.out_amount_cents + r.adjust_amount_cents;
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<GoodsFlowRow> ReportService::goods_flow(const ReportFilter& filter) const {
    std::vector<GoodsFlowRow> rows;
    db_.read([&](sqlite3* conn) { rows = query_goods_flow(conn, filter, OpeningSource::Cheaper); });
    return rows;
}

std::vector<InventorySummaryRow> ReportService::inventory_summary(const ReportFilter& filter) const {
    std::vector<InventorySummaryRow> rows;
    db_.read([&](sqlite3* conn) { rows = query_inventory_summary(conn, filter, OpeningSource::Cheaper); });
    return rows;
}

}  // namespace vantri
