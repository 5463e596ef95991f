// The purchase reports: the detail (a page of lines with the count and sums of every
// matching line, or every line as a streamed CSV / XLSX download) and the summary (per
// supplier, or per item with by=item; every matching line grouped, offset ignored), with
// their downloads and prints.
#pragma once

#include "reports/report_catalogue.h"
#include "reports/report_service.h"

#include <httplib.h>
#include <nlohmann/json_fwd.hpp>

#include <string>

namespace vantri {

// Period, supplier, item and warehouse, then what the purchase reports count.
std::string purchase_filter_text(const ReportFilter& filter);

nlohmann::json purchase_detail_row_json(const PurchaseDetailRow& row);
nlohmann::json purchase_item_summary_json(const PurchaseItemSummaryRow& row);
nlohmann::json purchase_supplier_summary_json(const PurchaseSupplierSummaryRow& row);
nlohmann::json purchase_summary_totals_json(const PurchaseSummaryTotals& totals);
// A summary line's JSON as a print and a download show it: without the ids and the
// has_inbound flag, its average price "—" without receipts.
nlohmann::json purchase_summary_print_row(nlohmann::json row, bool has_inbound);

void answer_purchase_detail(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                            const ReportSources& sources);
void answer_purchase_summary(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                             const ReportSources& sources);

void print_purchase_detail(const ReportPrint& print);
void print_purchase_summary(const ReportPrint& print);  // by supplier or by item, after the key

}  // namespace vantri
