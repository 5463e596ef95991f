// The statement report: the statement of one counterparty (`partner_key`,
// required) in one direction ("-1" or "AP" payables, any other non-empty value
// receivables, absent or empty: partner_default_direction) over `from`..`to`, as JSON or
// a CSV / XLSX download. Every answer but the refusal of a missing key carries
// X-Vantri-Data-Scope: ar_ap_since_v7. The texts below serve printing too.
#pragma once

#include "reports/report_catalogue.h"
#include "reports/report_service.h"

#include <httplib.h>
#include <nlohmann/json_fwd.hpp>

#include <string>

namespace vantri {

inline constexpr const char* kDataScopeHeader = "X-Vantri-Data-Scope";
inline constexpr const char* kArApDataScope = "ar_ap_since_v7";

// "单据", or 收款/付款 by the statement's direction, followed by "撤销" for a reversal.
std::string statement_kind_label(const StatementResult& statement, const StatementLine& line);
// The document type's label; a settlement's note; for a reversal "撤销收款（原单 N）" and
// for a settlement without a note its kind, each followed by "；" + note when it has one.
std::string statement_summary(const StatementResult& statement, const StatementLine& line);
// A line as a print and a download show it: its kind label and summary in place of the codes.
nlohmann::json statement_print_row(const StatementResult& statement, const StatementLine& line);
nlohmann::json statement_to_json(const StatementResult& statement);

void answer_partner_statement(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                              const ReportSources& sources);
void print_statement(const ReportPrint& print);

}  // namespace vantri
