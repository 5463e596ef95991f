// The sales reports: the detail (a page of lines with the count and sums of every
// matching line, or every line as a streamed CSV / XLSX download), the profit per item
// and the summary (per customer, or per salesperson with dimension=salesperson), with
// their downloads, and the prints of the profit and the summary.
#pragma once

#include "reports/report_catalogue.h"
#include "reports/report_service.h"

#include <httplib.h>
#include <nlohmann/json_fwd.hpp>

namespace vantri {

nlohmann::json sales_detail_row_json(const SalesDetailRow& row);
// The rows a print and a download show: a profit line with its margin; a summary line
// with its margin and its share of `net_sum`.
nlohmann::json sales_profit_print_row(const SalesProfitRow& row);
nlohmann::json sales_summary_print_row(const SalesSummaryRow& row, std::int64_t net_sum);
// period；只计已审核的销售出库与销售退货；退货按负数冲减；毛利按出库时的移动加权成本
std::string sales_summary_filter_text(const ReportFilter& filter);

// The summary's totals: every figure summed except the customer counts.
SalesSummaryRow sales_summary_totals(const std::vector<SalesSummaryRow>& rows);

void answer_sales_detail(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                         const ReportSources& sources);
void answer_sales_profit(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                         const ReportSources& sources);
void answer_sales_summary(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                          const ReportSources& sources);

void print_sales_summary(const ReportPrint& print);  // by customer or by salesperson, after the key
void print_sales_profit(const ReportPrint& print);

}  // namespace vantri
