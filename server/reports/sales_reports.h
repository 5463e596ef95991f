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
// The rows a print and a download show: a profit line with its margin; a summary line
// with its margin and its share of `net_sum`.
nlohmann::json sales_profit_print_row(const SalesProfitRow& row);
nlohmann::json sales_summary_print_row(const SalesSummaryRow& row, std::int64_t net_sum);
// period；只计已审核的销售出库与销售退货；退货按负数冲减；毛利按出库时的移动加权成本
std::string sales_summary_filter_text(const ReportFilter& filter);

// The summary's totals: every figure summed except the customer counts.
SalesSummaryRow sales_summary_totals(const std::vector<SalesSummaryRow>& rows);

void answer_sales_detail(const httplib::Request& req, httplib::Response& res, const ReportService& reports);
void answer_sales_profit(const httplib::Request& req, httplib::Response& res, const ReportService& reports,
                         const SettingService& settings);
void answer_sales_summary(const httplib::Request& req, httplib::Response& res, const ReportService& reports);

}  // namespace vantri
