// The stock ledger report: one page of ledger rows newest first with the count and sums
// of every matching row, or (format csv / xlsx) every matching row as a download: the
// CSV streamed while the query runs, the XLSX through a temporary workbook; its print.
#pragma once

#include "reports/report_catalogue.h"
#include "reports/report_service.h"

#include <httplib.h>
#include <nlohmann/json_fwd.hpp>

#include <string>

namespace vantri {

// biz_type_label of the row, and for a reversal row of a dated document
// "（原单 <doc_date>）" after it.
std::string ledger_type_label(const LedgerDetailRow& row);
nlohmann::json ledger_detail_row_json(const LedgerDetailRow& row);
// A row as a print and a download show it: type and category as labels.
nlohmann::json ledger_print_row(const LedgerDetailRow& row);

void answer_stock_ledger(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                         const ReportSources& sources);
void print_stock_ledger(const ReportPrint& print);

}  // namespace vantri
