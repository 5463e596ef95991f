// The sales report routes: GET /api/reports/sales-detail (a page of lines with the count
// and sums of every matching line, or every line as a streamed CSV / XLSX download),
// GET /api/reports/sales-profit (per item) and GET /api/reports/sales-summary (per
// customer, or per salesperson with dimension=salesperson), with their downloads.
#pragma once

#include "reports/report_service.h"

#include <httplib.h>
#include <nlohmann/json_fwd.hpp>

namespace vantri {

class SettingService;

nlohmann::json sales_detail_row_json(const SalesDetailRow& row);

// The summary's totals: every figure summed except the customer counts.
SalesSummaryRow sales_summary_totals(const std::vector<SalesSummaryRow>& rows);

void answer_sales_detail(const httplib::Request& req, httplib::Response& res, const ReportService& reports);
void answer_sales_profit(const httplib::Request& req, httplib::Response& res, const ReportService& reports,
                         const SettingService& settings);
void answer_sales_summary(const httplib::Request& req, httplib::Response& res, const ReportService& reports);

}  // namespace vantri
