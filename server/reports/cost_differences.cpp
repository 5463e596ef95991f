#include "reports/cost_differences.h"

#include "core/db/stmt.h"
#include "core/money.h"

namespace vantri {

namespace {

// The rows, their documents in the dates, and the item when one is asked for: ?1 from
// (or ""), ?2 to (or ""), ?3 item (or 0). Named index: left to itself, the planner walks
// every ledger row through the item index for the grouping, seconds on a large ledger.
constexpr const char* kDifferenceRows = R"( FROM stock_ledger l INDEXED BY idx_stock_ledger_cost_diff JOIN doc_header h ON h.id = l.doc_id
WHERE l.cost_diff_cents <> 0
  AND NOT (h.doc_type IN ('SAL_OUT', 'SAL_RET') AND h.status = 'APPROVED' AND l.biz_type = h.doc_type)
  AND (?1 = '' OR h.doc_date >= ?1) AND (?2 = '' OR h.doc_date <= ?2) AND (?3 = 0 OR l.item_id = ?3))";

}  // namespace

std::vector<ItemCostDifference> cost_differences_by_item(sqlite3* conn, std::string_view from, std::string_view to,
                                                         std::int64_t item_id) {
    Stmt st(conn, std::string(R"(SELECT i.id, i.code, i.name, i.unit, d.cost FROM (SELECT l.item_id AS item_id, SUM(l.cost_diff_cents) AS cost)") +
                      kDifferenceRows + R"( GROUP BY l.item_id) d JOIN item i ON i.id = d.item_id WHERE d.cost <> 0 ORDER BY i.code;)");
    st.bind_text(1, from).bind_text(2, to).bind_int(3, item_id);
    std::vector<ItemCostDifference> rows;
    while (st.step()) {
        rows.push_back({st.column_int(0), st.column_text(1), st.column_text(2), st.column_text(3), st.column_int(4)});
    }
    return rows;
}

std::int64_t cost_differences_total(sqlite3* conn, std::string_view from, std::string_view to) {
    std::int64_t total = 0;
    for (const ItemCostDifference& d : cost_differences_by_item(conn, from, to, 0)) {
        total = checked_add(total, d.cost_cents);
    }
    return total;
}

}  // namespace vantri
