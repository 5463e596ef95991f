/*
 * Fills in the prints of three finance reports: receivable and payable aging, a partner's
 * statement, and the fund ledger. Each function reads its choices from the request, fetches rows
 * from the report or settlement service, and turns them into print rows. The results leave through
 * print.render, although `print` itself is a const reference. Amounts stay in integer cents until
 * format_cents makes text of them.
 */
#include "core/app_error.h"
#include "core/money.h"
#include "core/text/time_text.h"
#include "documents/settlement_service.h"
#include "http/request_params.h"
#include "print/report_prints.h"
#include "reports/aging_report.h"
#include "reports/fund_reports.h"
#include "reports/partner_statement.h"
#include "reports/report_service.h"

namespace vantri {

namespace {

// Zero would also read as receivable, so print_ar_ap_aging words the case of both directions
// itself and print_statement replaces 0 before it fetches anything.
std::string direction_word(int direction) { return direction < 0 ? "应付" : "应收"; }

// "合计 <total> 元；未到期 …；90 天以上 …" over the rows of one direction (0: every row),
// the first word prefixed by `lead`.
std::string aging_totals_sentence(const std::vector<AgingRow>& rows, int direction, const std::string& lead) {
    // The matching rows are copied out so that every bucket is summed over the same selection.
    std::vector<AgingRow> picked;
    for (const AgingRow& row : rows) {
        if (direction == 0 || row.direction == direction) picked.push_back(row);
    }
    return lead + "合计 " + format_cents(sum_of(picked, &AgingRow::total_cents)) + " 元；未到期 " +
           format_cents(sum_of(picked, &AgingRow::not_due_cents)) + "；1-30 天 " +
           format_cents(sum_of(picked, &AgingRow::d1_30_cents)) + "；31-60 天 " +
           format_cents(sum_of(picked, &AgingRow::d31_60_cents)) + "；61-90 天 " +
           format_cents(sum_of(picked, &AgingRow::d61_90_cents)) + "；90 天以上 " +
           format_cents(sum_of(picked, &AgingRow::d90_plus_cents));
}

// "all" every account (-1), empty the settlements without one (0), else a number.
std::int64_t account_param(const httplib::Request& req) {
    const std::string value = query_param(req, "account_id");
    // The two special words are settled before the number is parsed. Their results, -1 and 0, go
    // to the ledger query unchanged and are worded by account_text, so the three places must
    // agree.
    if (value == "all") return -1;
    if (value.empty()) return 0;
    return query_int(req, "account_id", 0, int_policy::kPrint);
}

std::string account_text(std::int64_t account) {
    if (account < 0) return "全部账户";
    if (account > 0) return "ID " + std::to_string(account);
    return "未指定账户";
}

}  // namespace

void print_ar_ap_aging(const ReportPrint& print) {
    const int direction = query_direction(print.req, direction_policy::kStatement);
    // Today stands in only when the parameter is absent. The same date then goes to the subtitle,
    // the placeholder and the query, so the print names the day its figures were taken for.
    const std::string as_of = print.req.has_param("as_of") ? query_param(print.req, "as_of") : today_text();
    print.render.subtitle = "方向 " + (direction == 0 ? std::string("应收及应付") : direction_word(direction)) +
                            "；截止日 " + as_of + "；按截止日时点还原（业务日期晚于截止日不计入，核销按核销日期还原）";
    print.render.placeholders["as_of"] = as_of;
    const std::vector<AgingRow> rows = print.sources.reports.ar_ap_aging(direction, as_of);
    for (const AgingRow& row : rows) {
        print.render.rows.push_back(aging_print_row(row));
    }
    // For one direction the report was already asked for that direction alone, so 0 sums all its
    // rows. For both, the two sides are totalled apart and not netted: 10000 cents receivable and
    // 3000 payable give two sentences, not one of 7000.
    print.render.totals["text"] = direction != 0 ? aging_totals_sentence(rows, 0, "")
                                                 : aging_totals_sentence(rows, 1, "应收") + "；" +
                                                       aging_totals_sentence(rows, -1, "应付");
}

void print_statement(const ReportPrint& print) {
    const std::string partner_key = query_param(print.req, "partner_key");
    // Stops before any report is queried, as a statement is for one partner.
    if (partner_key.empty()) throw AppError("INVALID_INPUT", "请指定往来单位");
    int direction = query_direction(print.req, direction_policy::kStatement);
    // A statement runs in a single direction, so when the request leaves it open the report
    // service picks one for this partner.
    if (direction == 0) direction = print.sources.reports.default_statement_direction(partner_key);
    const ReportFilter& f = print.filter;
    const StatementResult statement = print.sources.reports.partner_statement(partner_key, direction, f.from, f.to);
    // Name and direction come from the result, not the request, so the heading describes the rows
    // that were fetched.
    print.render.subtitle = "往来单位 " + statement.partner_name + "；方向 " + direction_word(statement.direction) +
                            "；期间 " + period_text(f);
    print.render.placeholders["partner"] = statement.partner_name;
    for (const StatementLine& line : statement.lines) {
        print.render.rows.push_back(statement_print_row(statement, line));
    }
    // Several amounts appear twice, as plain cents and as finished text, so both forms are there
    // to print from. The assignment sets the whole of totals at once; reverse_text joins the count
    // of reversals with their sum.
    print.render.totals = {{"opening_cents", statement.opening_cents},
                           {"increase_cents", statement.increase_cents},
                           {"decrease_cents", statement.decrease_cents},
                           {"closing_cents", statement.closing_cents},
                           {"settle_net_cents", statement.settle_net_cents},
                           {"reverse_cents", statement.reverse_cents},
                           {"opening_text", format_cents(statement.opening_cents)},
                           {"closing_text", format_cents(statement.closing_cents)},
                           {"reverse_text", std::to_string(statement.reverse_count) + " 笔 " +
                                                format_cents(statement.reverse_cents) + " 元"},
                           {"settle_net_text", format_cents(statement.settle_net_cents) + " 元"}};
}

// Sets only the subtitle and the rows; totals and placeholders are left as they came.
void print_fund_ledger(const ReportPrint& print) {
    const std::int64_t account = account_param(print.req);
    const ReportFilter& f = print.filter;  // from and to as the query gives them
    print.render.subtitle = period_text(f) + "；账户 " + account_text(account);
    for (const FundLedgerRow& row : print.sources.settlements.ledger(account, f.from, f.to)) {
        print.render.rows.push_back(fund_ledger_print_row(row));
    }
}

}  // namespace vantri
