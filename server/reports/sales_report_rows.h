// The rows of the sales reports: the detail (one approved sales issue or return line, with
// the cost its approval wrote to the stock ledger), its totals, the profit per item and
// the summary per customer or salesperson. Returns are signed negative where a figure is
// signed; prices never are. Cost is the negated ledger amount, so it is positive for
// issues and negative for returns, like the amount. Revenue, sales and returns are what
// the lines earned on the stock's footing (line_revenue.h); a detail line's amount is
// the one entered, its quantity times its price.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vantri {

struct SalesDetailRow {
    std::string doc_date;
    std::string doc_no;
    std::string customer;     // "未指定客户" when the document names none
    std::string salesperson;  // "未指定业务员" when the document names none
    std::string item_code;
    std::string item_name;
    std::string spec;
    std::string unit;
    std::int64_t qty = 0;  // × 10,000, negative for a return
    std::int64_t price_cents = 0;
    std::int64_t amount_cents = 0;   // negative for a return
    std::int64_t revenue_cents = 0;  // negative for a return
    std::int64_t cost_cents = 0;     // 0 when the line has no ledger row of its own
};

using SalesDetailSink = std::function<bool(const SalesDetailRow&)>;

struct SalesDetailTotals {
    std::int64_t count = 0;
    std::int64_t qty = 0;
    std::int64_t amount_cents = 0;
    std::int64_t revenue_cents = 0;
    std::int64_t cost_cents = 0;
    std::int64_t profit_cents = 0;  // revenue − cost
};

struct SalesProfitRow {
    std::int64_t item_id = 0;
    std::string item_code;
    std::string item_name;
    std::string unit;
    std::int64_t qty = 0;  // returns subtracted
    std::int64_t revenue_cents = 0;
    std::int64_t cost_cents = 0;
    std::int64_t profit_cents = 0;  // revenue − cost
};

struct SalesSummaryRow {
    std::int64_t group_id = 0;  // customer or salesperson id; 0 gathers the documents without one
    std::string name;
    std::int64_t orders = 0;     // distinct documents
    std::int64_t customers = 0;  // distinct customer ids, 0 counting as one
    std::int64_t qty = 0;        // issued − returned
    std::int64_t sales_cents = 0;
    std::int64_t return_cents = 0;  // positive
    std::int64_t net_cents = 0;     // sales − returns
    std::int64_t cost_cents = 0;
    std::int64_t profit_cents = 0;  // sales − cost − returns
};

}  // namespace vantri
