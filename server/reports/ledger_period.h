// The period of a report over stock-ledger rows (alias `l`) as conditions on biz_time:
// its date part compared with `from` and `to`, both ends included, each only when set.
#pragma once

#include "core/db/sql_params.h"
#include "reports/report_filter.h"

namespace vantri {

void add_ledger_period(SqlConditions& c, const ReportFilter& f);

// A biz_time at or above which a row is after the period ("" when `to` is empty): exact
// for a `to` of a date's length, else `to` itself, close enough for estimates.
std::string ledger_period_end(const ReportFilter& f);

}  // namespace vantri
