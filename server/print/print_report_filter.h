// The report filter a report print reads from its query: the period (each end empty or a
// day, as every report reads it), the five ids and the row limit through the print's
// number policy (int_policy::kPrint in http/request_params.h), "flow" ("in" 1, "out" -1,
// anything else 0) and the business category. A print takes at most `limit` rows, 100000
// when absent; a limit beyond the 32-bit range is held at its top.
#pragma once

#include "reports/report_filter.h"

#include <httplib.h>

namespace vantri {

ReportFilter print_report_filter(const httplib::Request& req);

}  // namespace vantri
