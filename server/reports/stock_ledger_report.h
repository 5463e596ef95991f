// GET /api/reports/stock-ledger: one page of ledger rows newest first with the count and
// sums of every matching row, or (format csv / xlsx) every matching row as a download:
// the CSV streamed while the query runs, the XLSX through a temporary workbook.
#pragma once

#include "reports/report_service.h"

#include <httplib.h>
#include <nlohmann/json_fwd.hpp>

#include <string>

namespace vantri {

class SettingService;

// biz_type_label of the row, and for a reversal row of a dated document
// "（原单 <doc_date>）" after it.
std::string ledger_type_label(const LedgerDetailRow& row);
nlohmann::json ledger_detail_row_json(const LedgerDetailRow& row);
// A row as a print and a download show it: type and category as labels.
nlohmann::json ledger_print_row(const LedgerDetailRow& row);

void answer_stock_ledger(const httplib::Request& req, httplib::Response& res, const ReportService& reports,
                         const SettingService& settings);

}  // namespace vantri
