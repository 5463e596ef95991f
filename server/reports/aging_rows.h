// The receivable/payable aging and the dashboard as ReportService returns them to their
// routes and to printing. Amounts are cents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantri {

// What one counterparty owed (or was owed) in one direction at the end of a cut-off
// date, split by days overdue.
struct AgingRow {
    std::string partner_key;  // "P:" + the final partner, or the entries' own key
    std::string partner_name;
    int direction = 1;  // 1 receivable, -1 payable
    std::int64_t total_cents = 0;
    std::int64_t not_due_cents = 0;  // no due date, or due on or after the cut-off date
    std::int64_t d1_30_cents = 0;
    std::int64_t d31_60_cents = 0;
    std::int64_t d61_90_cents = 0;
    std::int64_t d90_plus_cents = 0;
};

struct TopDebtorRow {
    std::int64_t partner_id = 0;  // the final partner; 0 for a counterparty without a record
    std::string name;
    std::int64_t outstanding_cents = 0;
};

struct DashboardResult {
    std::string today;        // as requested
    std::string month_start;  // today's first seven bytes + "-01"; "" when shorter
    std::int64_t today_sales_cents = 0;
    std::int64_t today_return_cents = 0;
    std::int64_t today_cost_cents = 0;  // cost of the issues less the cost taken back by returns
    std::int64_t today_profit_cents = 0;
    std::int64_t month_sales_cents = 0;
    std::int64_t month_return_cents = 0;
    std::int64_t month_cost_cents = 0;
    std::int64_t month_profit_cents = 0;
    std::int64_t stock_value_cents = 0;
    std::vector<TopDebtorRow> top_debtors;  // at most ten, largest first
};

}  // namespace vantri
