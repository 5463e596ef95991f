// The WHERE clause of the sales and purchase report statements (document header `h`,
// line `l`): approved documents of the given types, then only the conditions the filter
// sets, so each statement carries what is really asked and the period can use the
// header's type-and-date index.
#pragma once

#include "core/db/sql_params.h"
#include "reports/report_filter.h"

#include <string>

namespace vantri {

// The filter fields a report applies besides the period.
enum TradeFilterField : unsigned {
    kFilterCustomer = 1u << 0,     // h.customer_id
    kFilterSupplier = 1u << 1,     // h.partner_id
    kFilterItem = 1u << 2,         // l.item_id
    kFilterWarehouse = 1u << 3,    // h.warehouse_id
    kFilterSalesperson = 1u << 4,  // h.salesperson_id
};

// `doc_types` is the SQL list of the types, e.g. "'SAL_OUT', 'SAL_RET'".
SqlConditions trade_conditions(const std::string& doc_types, const ReportFilter& filter, unsigned fields);

// The statement listing `columns` of the matching lines by date, document number and
// line, with "LIMIT ? OFFSET ?" bound after the conditions. `filter_joins` decide which
// lines count, `row_joins` only add columns. For a page the page's lines are chosen first
// from headers and lines alone, so only those join items and ledger rows (a month's page
// costs what its 200 lines cost, not what the month's lines do).
std::string trade_lines_sql(const std::string& columns, const std::string& filter_joins, const std::string& row_joins,
                            const SqlConditions& conditions, bool page);

}  // namespace vantri
