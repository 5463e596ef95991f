// The aging report (answer and print) and the dashboard.
// Aging: `direction` absent lists both directions, "-1" or "AP" payables, any other
// value receivables; `as_of` (default today; empty: nothing is outstanding) the cut-off
// date. JSON array, or a CSV / XLSX download whose totals end it: one "合计" row for one
// direction, or with both directions one for the receivables ("应收") and one for the
// payables ("应付"). Every answer carries X-Vantri-Data-Scope: ar_ap_since_v7.
// Both dates are read by query_date: empty or a day, else 400 INVALID_INPUT.
// Dashboard: `today` (default today; empty: no day and no month), JSON only.
#pragma once

#include "reports/report_catalogue.h"
#include "reports/report_service.h"

#include <httplib.h>
#include <nlohmann/json_fwd.hpp>

namespace vantri {

nlohmann::json aging_row_to_json(const AgingRow& row);
// A row as a print and a download show it: the partner's name (its key when it has
// none) and the direction as 应收 / 应付.
nlohmann::json aging_print_row(const AgingRow& row);

void answer_ar_ap_aging(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                        const ReportSources& sources);
void answer_dashboard(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                      const ReportSources& sources);
void print_ar_ap_aging(const ReportPrint& print);

}  // namespace vantri
