/*
 * Answers the fund ledger and the fund balances, and fills the ledger's print. Each answer
 * function reads its rows from the settlement service first, then gives answer_report two
 * callbacks over those same rows, one building the JSON list and one the download table. The
 * ledger's download and its print both start from fund_ledger_print_row, so a change to its keys
 * or values reaches both. The JSON lists carry the stored codes beside their texts, while the
 * print row has the texts only.
 */
#include "reports/fund_reports.h"

#include "http/request_params.h"
#include "http/route_helpers.h"
#include "reports/answer_report.h"
#include "reports/fund_labels.h"
#include "reports/report_filter.h"

#include <nlohmann/json.hpp>

namespace vantri {

namespace {

// "all" every account (-1), empty the settlements without one (0), else a number.
std::int64_t account_param(const httplib::Request& req) {
    const std::string value = query_param(req, "account_id");
    if (value == "all") return -1;
    if (value.empty()) return 0;
    // Reached only with a value that is neither empty nor "all"; it is read under the print
    // policy, not the leading-integer one that fund_ledger_account uses.
    return query_int(req, "account_id", 0, int_policy::kPrint);
}

// Words the ids account_param gives: -1 is every account, 7 becomes "ID 7", and 0 stands for the
// settlements without an account.
std::string account_text(std::int64_t account) {
    if (account < 0) return "全部账户";
    if (account > 0) return "ID " + std::to_string(account);
    return "未指定账户";
}

}  // namespace

std::int64_t fund_ledger_account(const httplib::Request& req) {
    // "all" has to be caught before query_int, which would try to read it as a number.
    if (req.has_param("account_id") && query_param(req, "account_id") == "all") return -1;
    return query_int(req, "account_id", 0, int_policy::kLeading);
}

nlohmann::json fund_ledger_print_row(const FundLedgerRow& r) {
    return {{"date", r.settled_on},
            {"kind", fund_direction_text(r)},
            {"doc_no", r.settle_no},
            {"partner_name", r.partner_name},
            {"method", fund_method_text(r.method)},
            {"operator", r.operator_name},
            {"summary", r.note},
            {"income_cents", r.income_cents},
            {"expense_cents", r.expense_cents},
            {"balance_cents", r.balance_cents}};
}

void answer_fund_ledger(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                        const ReportSources& sources) {
    const std::int64_t account = fund_ledger_account(req);
    const std::vector<FundLedgerRow> rows = sources.settlements.ledger(account, query_date(req, "from"), query_date(req, "to"));
    // Both callbacks hold references to rows and to this function's parameters, so they are valid
    // only while this call runs.
    answer_report(req, res, [&] {
        nlohmann::json list = nlohmann::json::array();
        for (const FundLedgerRow& r : rows) {
            list.push_back({{"opening", r.opening},
                            {"settled_on", r.settled_on},
                            {"settle_no", r.settle_no},
                            {"direction", r.direction},
                            {"direction_text", fund_direction_text(r)},
                            {"partner_name", r.partner_name},
                            {"method", r.method},
                            {"method_text", fund_method_text(r.method)},
                            {"operator", r.operator_name},
                            {"note", r.note},
                            {"income_cents", r.income_cents},
                            {"expense_cents", r.expense_cents},
                            {"balance_cents", r.balance_cents}});
        }
        return list;
    }, [&] {
        DownloadTable t = report_table(report, "");
        // Set after report_table has built the table and before it is returned, so that nothing
        // stands above the column row.
        t.header_block = false;
        t.rows.reserve(rows.size());
        for (const FundLedgerRow& r : rows) {
            // A copy of its own for each line, so blanking the opening line's two amounts touches
            // neither the ledger row nor what the print shows, which keeps the numbers.
            nlohmann::json row = fund_ledger_print_row(r);
            // The opening line carries its balance only.
            if (r.opening) row["income_cents"] = row["expense_cents"] = "";
            t.rows.push_back(report_cells(report, row));
        }
        return t;
    });
}

void answer_fund_balances(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                          const ReportSources& sources) {
    const std::string as_of = query_date(req, "as_of");
    const std::vector<FundBalanceRow> rows = sources.settlements.account_balances(as_of);
    answer_report(req, res, [&] {
        nlohmann::json list = nlohmann::json::array();
        for (const FundBalanceRow& r : rows) {
            list.push_back({{"id", r.id},
                            {"code", r.code},
                            {"name", r.name},
                            {"kind", r.kind},
                            {"kind_text", fund_method_text(r.kind)},
                            {"opening_cents", r.opening_cents},
                            {"inflow_cents", r.inflow_cents},
                            {"outflow_cents", r.outflow_cents},
                            {"balance_cents", r.balance_cents}});
        }
        return list;
    }, [&] {
        // An empty as_of goes to the service as it is; only this heading words it as 今天.
        DownloadTable t = report_table(report, "截至 " + (as_of.empty() ? std::string("今天") : as_of) +
                                                                        "；期初 + 累计收入 − 累计支出");
        t.rows.reserve(rows.size());
        for (const FundBalanceRow& r : rows) {
            // These cells are placed by position instead of going through report_cells, so their
            // order has to follow the report's columns.
            t.rows.push_back({Cell::text(r.code), Cell::text(r.name), Cell::text(fund_method_text(r.kind)),
                              Cell::amount(r.opening_cents), Cell::amount(r.inflow_cents), Cell::amount(r.outflow_cents),
                              Cell::amount(r.balance_cents)});
        }
        return t;
    });
}

void print_fund_ledger(const ReportPrint& print) {
    const std::int64_t account = account_param(print.req);
    const ReportFilter& f = print.filter;
    // The account is taken from the print's request but the period from its filter; the rows below
    // use the same two, so the subtitle matches what is listed.
    print.render.subtitle = period_text(f) + "；账户 " + account_text(account);
    for (const FundLedgerRow& row : print.sources.settlements.ledger(account, f.from, f.to)) {
        print.render.rows.push_back(fund_ledger_print_row(row));
    }
}

}  // namespace vantri
