// The dashboard: the day's and the month's sales of approved issues and returns with the
// cost their approvals booked and the cost differences of the same days
// (cost_differences.h), the value of all stock, and the customers owing most today
// (stored settled amounts less what they paid ahead, due dates ignored), keys folded as
// the aging folds them.
#include "reports/report_service.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/money.h"
#include "documents/settlement_side.h"
#include "reports/cost_differences.h"
#include "reports/line_revenue.h"
#include "reports/partner_key_fold.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vantri {

namespace {

constexpr std::size_t kTopDebtors = 10;

struct SalesFigures {
    std::int64_t sales = 0;
    std::int64_t returns = 0;
    std::int64_t cost = 0;
};

// Sales and returns are what the lines earned (line_revenue.h).
SalesFigures sales_figures(sqlite3* conn, std::string_view from, std::string_view to) {
    const std::string revenue = line_revenue_sql(conn);
    Stmt st(conn, "SELECT COALESCE(SUM(CASE WHEN h.doc_type = 'SAL_OUT' THEN " + revenue + " ELSE 0 END), 0), "
                  "COALESCE(SUM(CASE WHEN h.doc_type = 'SAL_RET' THEN " + revenue + " ELSE 0 END), 0)," + R"(
       -COALESCE(SUM(COALESCE(s.amount_cents, 0)), 0)
FROM doc_header h JOIN doc_line l ON l.doc_id = h.id
LEFT JOIN stock_ledger s ON s.doc_id = h.id AND s.doc_line_id = l.id AND s.biz_type = h.doc_type
WHERE h.doc_type IN ('SAL_OUT', 'SAL_RET') AND h.status = 'APPROVED' AND h.doc_date >= ? AND h.doc_date <= ?;)");
    st.bind_text(1, from).bind_text(2, to);
    st.step();
    return {st.column_int(0), st.column_int(1), checked_add(st.column_int(2), cost_differences_total(conn, from, to))};
}

// Only counterparties that owe something are listed. What each stored key owes is read
// from the sums kept as entries change (ar_ap_open_total); a key whose kept sum once
// overflowed is summed from its open entries. The names of its entries are read only for
// a counterparty that has no partner record to name it.
std::vector<TopDebtorRow> top_debtors(sqlite3* conn) {
    Stmt st(conn, R"(SELECT partner_key, SUM(outstanding_cents), MAX(overflowed) FROM ar_ap_open_total
WHERE direction = 1 GROUP BY partner_key;)");
    const PartnerKeyFold fold(conn);
    std::map<std::string, std::pair<std::int64_t, std::vector<std::string>>> debts;  // cents, stored keys
    while (st.step()) {
        std::string key = st.column_text(0);
        std::int64_t cents = st.column_int(1);
        if (st.column_int(2) != 0) {
            Stmt whole(conn, R"(SELECT COALESCE(SUM(amount_cents - settled_cents), 0) FROM ar_ap_entry
INDEXED BY idx_ar_ap_open_key WHERE direction = 1 AND partner_key = ? AND status IN ('OPEN', 'PARTIAL');)");
            whole.bind_text(1, key);
            whole.step();
            cents = whole.column_int(0);
        }
        auto& [sum, keys] = debts[fold.fold(key)];
        sum = checked_add(sum, cents);
        keys.push_back(std::move(key));
    }
    // What a customer paid ahead and no entry took lowers what it owes.
    Stmt advances(conn, "SELECT s.partner_key, SUM(" + settlement_ahead_sql() +
                            ") FROM settlement s INDEXED BY idx_settlement_unallocated WHERE s.unallocated_cents <> 0 AND " +
                            std::string(kSettlementSideSql) + " = 1 GROUP BY s.partner_key;");
    while (advances.step()) {
        auto& [sum, keys] = debts[fold.fold(advances.column_text(0))];
        sum = checked_sub(sum, advances.column_int(1));
    }
    std::vector<TopDebtorRow> rows;
    for (const auto& [key, debt] : debts) {
        if (debt.first <= 0) continue;
        std::string name = fold.partner_name(key);
        if (name.empty()) {
            for (const std::string& stored : debt.second) {
                Stmt names(conn, R"(SELECT MAX(partner_name) FROM ar_ap_entry INDEXED BY idx_ar_ap_open_key
WHERE direction = 1 AND partner_key = ? AND status IN ('OPEN', 'PARTIAL');)");
                names.bind_text(1, stored);
                names.step();
                name = std::max(name, names.column_text(0));
            }
            if (name.empty()) name = "未指定客户";
        }
        const std::int64_t id = key.starts_with("P:") ? std::stoll(key.substr(2)) : 0;
        rows.push_back({id, std::move(name), debt.first});
    }
    std::sort(rows.begin(), rows.end(), [](const TopDebtorRow& a, const TopDebtorRow& b) {
        return std::tie(b.outstanding_cents, a.partner_id, a.name) < std::tie(a.outstanding_cents, b.partner_id, b.name);
    });
    if (rows.size() > kTopDebtors) rows.resize(kTopDebtors);
    return rows;
}

}  // namespace

DashboardResult ReportService::dashboard(std::string_view today) const {
    DashboardResult r;
    r.today = std::string(today);
    r.month_start = today.size() >= 7 ? std::string(today.substr(0, 7)) + "-01" : std::string();
    db_.read([&](sqlite3* conn) {
        const SalesFigures day = sales_figures(conn, today, today);
        const SalesFigures month = sales_figures(conn, r.month_start, today);
        r.today_sales_cents = day.sales;
        r.today_return_cents = day.returns;
        r.today_cost_cents = day.cost;
        r.today_profit_cents = checked_sub(checked_sub(day.sales, day.cost), day.returns);
        r.month_sales_cents = month.sales;
        r.month_return_cents = month.returns;
        r.month_cost_cents = month.cost;
        r.month_profit_cents = checked_sub(checked_sub(month.sales, month.cost), month.returns);
        Stmt stock(conn, R"(SELECT COALESCE(SUM(amount_cents), 0) FROM stock_balance;)");
        stock.step();
        r.stock_value_cents = stock.column_int(0);
        r.top_debtors = top_debtors(conn);
    });
    return r;
}

}  // namespace vantri
