// The stock-ledger queries of ReportService. Each statement carries only the conditions
// the filter sets, so an unfiltered column costs nothing and SQLite can plan by what is
// really asked; the document is joined for the totals only when the category is.
#include "reports/report_service.h"

#include "core/db.h"
#include "core/sql_params.h"
#include "core/stmt.h"
#include "reports/collect_rows.h"
#include "reports/ledger_period.h"

namespace vantri {

namespace {

SqlConditions ledger_conditions(const ReportFilter& f) {
    SqlConditions c;
    add_ledger_period(c, f);
    if (f.item_id != 0) c.add("l.item_id = ?", f.item_id);
    if (f.warehouse_id != 0) c.add("l.warehouse_id = ?", f.warehouse_id);
    if (f.flow != 0) c.add("l.qty * ? > 0", static_cast<std::int64_t>(f.flow));
    if (!f.biz_category.empty()) c.add("h.biz_category = ?", f.biz_category);
    return c;
}

bool scan_ledger(sqlite3* conn, const ReportFilter& filter, const LedgerRowSink& sink) {
    const SqlConditions c = ledger_conditions(filter);
    const std::string sql = R"(SELECT l.id, l.biz_time, l.biz_type, h.doc_no, h.doc_date, i.code, i.name, w.name,
       l.qty, l.amount_cents, COALESCE(h.biz_category, '')
FROM stock_ledger l
JOIN doc_header h ON h.id = l.doc_id
JOIN item i ON i.id = l.item_id
JOIN warehouse w ON w.id = l.warehouse_id)" + c.where + " ORDER BY l.id DESC LIMIT ? OFFSET ?;";
    Stmt st(conn, sql);
    const int next = c.bind(st);
    st.bind_int(next, filter.limit > 0 ? filter.limit : -1);
    st.bind_int(next + 1, filter.offset);
    LedgerDetailRow row;
    while (st.step()) {
        row.id = st.column_int(0);
        row.biz_time = st.column_text(1);
        row.biz_type = st.column_text(2);
        row.doc_no = st.column_text(3);
        row.doc_date = st.column_text(4);
        row.item_code = st.column_text(5);
        row.item_name = st.column_text(6);
        row.warehouse_name = st.column_text(7);
        row.qty = st.column_int(8);
        row.amount_cents = st.column_int(9);
        row.biz_category = st.column_text(10);
        if (!sink(row)) return false;
    }
    return true;
}

}  // namespace

bool ReportService::stream_stock_ledger(const ReportFilter& filter, const LedgerRowSink& sink) const {
    bool completed = false;
    db_.read_own_connection([&](sqlite3* conn) { completed = scan_ledger(conn, filter, sink); });
    return completed;
}

std::vector<LedgerDetailRow> ReportService::stock_ledger(const ReportFilter& filter) const {
    return collect_rows<LedgerDetailRow>(
        db_, [&filter](sqlite3* conn, const LedgerRowSink& sink) { return scan_ledger(conn, filter, sink); });
}

ReportTotals ReportService::stock_ledger_totals(const ReportFilter& filter) const {
    const SqlConditions c = ledger_conditions(filter);
    const std::string join = filter.biz_category.empty() ? "" : " JOIN doc_header h ON h.id = l.doc_id";
    const std::string sql =
        "SELECT COUNT(*), COALESCE(SUM(l.qty), 0), COALESCE(SUM(l.amount_cents), 0) FROM stock_ledger l" + join + c.where + ";";
    ReportTotals totals;
    db_.read([&](sqlite3* conn) {
        Stmt st(conn, sql);
        c.bind(st);
        if (st.step()) totals = {st.column_int(0), st.column_int(1), st.column_int(2)};
    });
    return totals;
}

}  // namespace vantri
