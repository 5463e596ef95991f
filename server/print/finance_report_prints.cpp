#include "documents/query_params.h"
#include "documents/settlement_service.h"
#include "print/print_query.h"
#include "print/report_prints.h"
#include "reports/fund_labels.h"

namespace vantri {

namespace {

// "all" every account (-1), empty the settlements without one (0), else a number.
std::int64_t account_param(const httplib::Request& req) {
    const std::string value = query_param(req, "account_id");
    if (value == "all") return -1;
    if (value.empty()) return 0;
    return print_query_number(req, "account_id", 0);
}

std::string account_text(std::int64_t account) {
    if (account < 0) return "全部账户";
    if (account > 0) return "ID " + std::to_string(account);
    return "未指定账户";
}

}  // namespace

void print_fund_ledger(const ReportPrint& print) {
    const std::int64_t account = account_param(print.req);
    const ReportFilter& f = print.filter;  // from and to as the query gives them
    print.render.subtitle = period_text(f) + "；账户 " + account_text(account);
    for (const FundLedgerRow& row : print.sources.settlements.ledger(account, f.from, f.to)) {
        print.render.rows.push_back({{"date", row.settled_on},
                                     {"kind", fund_direction_text(row)},
                                     {"doc_no", row.settle_no},
                                     {"partner_name", row.partner_name},
                                     {"method", fund_method_text(row.method)},
                                     {"operator", row.operator_name},
                                     {"summary", row.note},
                                     {"income_cents", row.income_cents},
                                     {"expense_cents", row.expense_cents},
                                     {"balance_cents", row.balance_cents}});
    }
}

}  // namespace vantri
