// The stock-ledger queries of ReportService. Each statement carries only the conditions
// the filter sets, so an unfiltered column costs nothing and SQLite can plan by what is
// really asked; the document is joined for the totals only when the category is.
// A period holding a small share of the ledger is first narrowed to the id range of its
// rows, so that the page and the totals walk only that range instead of the whole table.
#include "reports/report_service.h"

#include "core/db/db.h"
#include "core/db/sql_params.h"
#include "core/db/stmt.h"
#include "reports/collect_rows.h"
#include "reports/ledger_id_range.h"
#include "reports/ledger_period.h"
#include "reports/ledger_time_split.h"

namespace vantri {

namespace {

// Up to this share of the ledger's estimated rows, a period is narrowed to its id range.
constexpr std::int64_t kNarrowedShareDivisor = 3;

// Bounds the ids to those of the period's rows.
void add_period_id_range(sqlite3* conn, SqlConditions& c, const ReportFilter& f) {
    if (f.from.empty() && f.to.empty()) return;
    const LedgerSplit split = estimate_ledger_split(conn, f.from, ledger_period_end(f));
    if (split.within * kNarrowedShareDivisor > split.all) return;
    SqlConditions period;
    add_ledger_period(period, f);
    if (f.item_id != 0) period.add("i.id = ?", f.item_id);
    if (f.warehouse_id != 0) period.add("w.id = ?", f.warehouse_id);
    const LedgerIdRange range = ledger_id_range(conn, period);
    c.add("l.id >= ?", range.first);
    c.add("l.id <= ?", range.last);
}

SqlConditions ledger_conditions(sqlite3* conn, const ReportFilter& f) {
    SqlConditions c;
    add_ledger_period(c, f);
    if (f.item_id != 0) c.add("l.item_id = ?", f.item_id);
    if (f.warehouse_id != 0) c.add("l.warehouse_id = ?", f.warehouse_id);
    if (f.flow != 0) c.add("l.qty * ? > 0", static_cast<std::int64_t>(f.flow));
    if (!f.biz_category.empty()) c.add("h.biz_category = ?", f.biz_category);
    add_period_id_range(conn, c, f);
    return c;
}

bool scan_ledger(sqlite3* conn, const ReportFilter& filter, const SqlConditions& c, const LedgerRowSink& sink) {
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

bool scan_ledger(sqlite3* conn, const ReportFilter& filter, const LedgerRowSink& sink) {
    return scan_ledger(conn, filter, ledger_conditions(conn, filter), sink);
}

ReportTotals read_totals(sqlite3* conn, const ReportFilter& filter, const SqlConditions& c) {
    const std::string join = filter.biz_category.empty() ? "" : " JOIN doc_header h ON h.id = l.doc_id";
    Stmt st(conn, "SELECT COUNT(*), COALESCE(SUM(l.qty), 0), COALESCE(SUM(l.amount_cents), 0) FROM stock_ledger l" + join +
                      c.where + ";");
    c.bind(st);
    st.step();
    return {st.column_int(0), st.column_int(1), st.column_int(2)};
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
    ReportTotals totals;
    db_.read([&](sqlite3* conn) { totals = read_totals(conn, filter, ledger_conditions(conn, filter)); });
    return totals;
}

LedgerPage ReportService::stock_ledger_page(const ReportFilter& filter) const {
    LedgerPage page;
    db_.read([&](sqlite3* conn) {
        const SqlConditions c = ledger_conditions(conn, filter);
        page.totals = read_totals(conn, filter, c);
        scan_ledger(conn, filter, c, [&page](const LedgerDetailRow& row) {
            page.rows.push_back(row);
            return true;
        });
    });
    return page;
}

}  // namespace vantri
