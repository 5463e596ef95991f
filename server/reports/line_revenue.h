// What a sales line earned, on the footing the stock is valued on, so that revenue and
// cost add like with like: under the NET basis the line's amount without tax, under
// INCLUSIVE its amount with tax, however its price was typed. Two identical sales, one
// typed with tax in the price and one without, earn the same.
#pragma once

#include <string>

struct sqlite3;

namespace vantri {

// The revenue of the doc_line aliased "l" as an SQL expression, by the cost_basis setting
// read on `conn` (so inside the caller's read transaction).
std::string line_revenue_sql(sqlite3* conn);

}  // namespace vantri
