// The other in/out summary: the movements of approved other receipts and issues per
// business category. A reversed document is VOIDED, so neither its rows nor their
// reversal rows count. The period compares the date part of biz_time, both ends
// included; each condition is in the statement only when the filter sets it.
#include "reports/report_service.h"

#include "core/db/db.h"
#include "core/db/sql_params.h"
#include "core/db/stmt.h"
#include "reports/ledger_period.h"
#include "reports/stock_labels.h"

#include <algorithm>

namespace vantri {

namespace {

SqlConditions other_flow_conditions(const ReportFilter& f) {
    SqlConditions c;
    c.where = " WHERE h.doc_type IN ('OTH_IN', 'OTH_OUT') AND h.status = 'APPROVED'";
    add_ledger_period(c, f);
    if (f.warehouse_id != 0) c.add("l.warehouse_id = ?", f.warehouse_id);
    if (!f.biz_category.empty()) c.add("h.biz_category = ?", f.biz_category);
    return c;
}

}  // namespace

std::vector<OtherFlowSummaryRow> ReportService::other_flow_summary(const ReportFilter& filter) const {
    const SqlConditions c = other_flow_conditions(filter);
    const std::string sql = R"(SELECT COALESCE(h.biz_category, ''),
       SUM(CASE WHEN l.qty > 0 THEN l.qty ELSE 0 END), SUM(CASE WHEN l.qty > 0 THEN l.amount_cents ELSE 0 END),
       SUM(CASE WHEN l.qty < 0 THEN -l.qty ELSE 0 END), SUM(CASE WHEN l.qty < 0 THEN -l.amount_cents ELSE 0 END)
FROM doc_header h JOIN stock_ledger l ON l.doc_id = h.id)" + c.where + " GROUP BY COALESCE(h.biz_category, '');";
    std::vector<OtherFlowSummaryRow> rows;
    db_.read([&](sqlite3* conn) {
        Stmt st(conn, sql);
        c.bind(st);
        while (st.step()) {
            rows.push_back({st.column_text(0), st.column_int(1), st.column_int(2), st.column_int(3), st.column_int(4)});
        }
    });
    std::sort(rows.begin(), rows.end(), [](const OtherFlowSummaryRow& a, const OtherFlowSummaryRow& b) {
        const int ra = other_category_rank(a.category), rb = other_category_rank(b.category);
        return ra != rb ? ra < rb : a.category < b.category;
    });
    return rows;
}

}  // namespace vantri
