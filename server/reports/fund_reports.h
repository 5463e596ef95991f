// The fund-account reports: the fund ledger (one account's movements with their running
// balance after an opening line; account_id "all" for every account together, absent for
// the settlements booked without one), with its print, and the fund balances (every
// account's balance up to as_of), as JSON or as CSV / XLSX downloads. The fund ledger's
// downloads start with the column row.
#pragma once

#include "documents/settlement_service.h"
#include "reports/report_catalogue.h"

#include <httplib.h>
#include <nlohmann/json_fwd.hpp>

namespace vantri {

// account_id: absent 0, "all" -1, else its leading integer (400 when it has none).
std::int64_t fund_ledger_account(const httplib::Request& req);

// A ledger line as a print shows it (the download blanks the opening line's income and
// expense).
nlohmann::json fund_ledger_print_row(const FundLedgerRow& row);

void answer_fund_ledger(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                        const ReportSources& sources);
void answer_fund_balances(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                          const ReportSources& sources);
void print_fund_ledger(const ReportPrint& print);

}  // namespace vantri
