// The period of a report over stock-ledger rows (alias `l`) as conditions on biz_time:
// its date part compared with `from` and `to`, both ends included, each only when set.
#pragma once

#include "core/sql_params.h"
#include "reports/report_filter.h"

namespace vantri {

void add_ledger_period(SqlConditions& c, const ReportFilter& f);

}  // namespace vantri
