/*
 * Turns what ReportService returns for the aging and the dashboard into JSON, download tables and
 * print data. Each aging entry point reads the direction and the cut-off date, asks the service
 * once and builds its output from that one list of rows. Single rows pass through aging_print_row
 * for the download and the print, and through aging_row_to_json for the API. Totals are worked out
 * here from the same rows, as table rows for the download and as a sentence for the print. Amounts
 * stay integer cents except in that sentence, which formats them.
 */
#include "reports/aging_report.h"

#include "core/money.h"
#include "core/text/time_text.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "reports/answer_report.h"
#include "reports/partner_statement.h"

#include <nlohmann/json.hpp>

namespace vantri {

namespace {

// Any value other than 1 and -1 gives the word for both directions, so 0 needs no case of its own.
std::string direction_word(int direction) {
    return direction == -1 ? "应付" : direction == 1 ? "应收" : "应收及应付";
}

// The totals line of one direction (0: the only one, without a direction word).
nlohmann::json totals_row(const std::vector<AgingRow>& rows, int direction) {
    // Collects the sums in an ordinary AgingRow so that aging_print_row can lay them out under the
    // same keys as the rows above. The label goes into partner_name, which also keeps that
    // function from falling back to the empty partner_key.
    AgingRow sum;
    sum.partner_name = "合计";
    sum.direction = direction;
    for (const AgingRow& r : rows) {
        if (direction != 0 && r.direction != direction) continue;
        sum.total_cents += r.total_cents;
        sum.not_due_cents += r.not_due_cents;
        sum.d1_30_cents += r.d1_30_cents;
        sum.d31_60_cents += r.d31_60_cents;
        sum.d61_90_cents += r.d61_90_cents;
        sum.d90_plus_cents += r.d90_plus_cents;
    }
    nlohmann::json row = aging_print_row(sum);
    // aging_print_row has written the word for both directions for 0, which would be wrong on a
    // total of a single direction, so the cell is blanked.
    if (direction == 0) row["direction"] = "";
    return row;
}

DownloadTable aging_table(const ReportDef& report, const std::vector<AgingRow>& rows, int direction,
                          const std::string& as_of) {
    DownloadTable t = report_table(report, "方向 " + direction_word(direction) + "；截止日 " + as_of +
                                               "；仅统计 v7 迁移后审核的单据；按截止日时点还原：业务日期晚于截止日不计入，核销按核销日期还原");
    for (const AgingRow& r : rows) t.rows.push_back(report_cells(report, aging_print_row(r)));
    // Receivables and payables are never added together: with both listed each has its
    // own totals row.
    if (direction == 0) {
        t.rows.push_back(report_cells(report, totals_row(rows, 1)));
        t.rows.push_back(report_cells(report, totals_row(rows, -1)));
    } else {
        // The service has already limited the rows to the asked direction, so 0 here adds up all
        // of them and leaves the direction cell empty.
        t.rows.push_back(report_cells(report, totals_row(rows, 0)));
    }
    return t;
}

// "合计 <total> 元；未到期 …；90 天以上 …" over the rows of one direction (0: every row),
// the first word prefixed by `lead`.
std::string aging_totals_sentence(const std::vector<AgingRow>& rows, int direction, const std::string& lead) {
    // One filtered copy serves all six sums, so every figure in the sentence covers the same rows.
    // No matching rows gives zero sums, not an empty sentence.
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

// Only the net is worked out here: sales of 10000 and returns of 1500 give 8500. Cost and profit
// are passed on as the service reported them, so profit is not recomputed from the net.
nlohmann::json day_figures(std::int64_t sales, std::int64_t returns, std::int64_t cost, std::int64_t profit) {
    return {{"sales_cents", sales}, {"return_cents", returns}, {"net_cents", checked_sub(sales, returns)}, {"cost_cents", cost},
            {"profit_cents", profit}};
}

}  // namespace

nlohmann::json aging_print_row(const AgingRow& r) {
    return {{"partner_name", r.partner_name.empty() ? r.partner_key : r.partner_name},
            {"direction", direction_word(r.direction)},
            {"total_cents", r.total_cents},
            {"not_due_cents", r.not_due_cents},
            {"d1_30_cents", r.d1_30_cents},
            {"d31_60_cents", r.d31_60_cents},
            {"d61_90_cents", r.d61_90_cents},
            {"d90_plus_cents", r.d90_plus_cents}};
}

// Unlike the print row, this keeps the stored values: direction stays 1 or -1, and an empty
// partner_name stays empty beside its partner_key.
nlohmann::json aging_row_to_json(const AgingRow& r) {
    return {{"partner_key", r.partner_key},   {"partner_name", r.partner_name}, {"direction", r.direction},
            {"total_cents", r.total_cents},   {"not_due_cents", r.not_due_cents}, {"d1_30_cents", r.d1_30_cents},
            {"d31_60_cents", r.d31_60_cents}, {"d61_90_cents", r.d61_90_cents}, {"d90_plus_cents", r.d90_plus_cents}};
}

void answer_ar_ap_aging(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                        const ReportSources& sources) {
    const int direction = query_direction(req, direction_policy::kEntries);
    const std::string as_of = query_date(req, "as_of", today_text());
    const std::vector<AgingRow> rows = sources.reports.ar_ap_aging(direction, as_of);
    // Set before the format is chosen, so the JSON and both downloads carry it.
    res.set_header(kDataScopeHeader, kArApDataScope);
    // Both builders capture locals by reference. That holds because answer_report calls the chosen
    // one before it returns, while rows and as_of still exist.
    answer_report(req, res, [&] {
        nlohmann::json list = nlohmann::json::array();
        for (const AgingRow& r : rows) list.push_back(aging_row_to_json(r));
        return list;
    }, [&] { return aging_table(report, rows, direction, as_of); });
}

void answer_dashboard(const ReportDef&, const httplib::Request& req, httplib::Response& res,
                      const ReportSources& sources) {
    const std::string today = query_date(req, "today", today_text());
    const DashboardResult d = sources.reports.dashboard(today);
    nlohmann::json debtors = nlohmann::json::array();
    for (const TopDebtorRow& r : d.top_debtors) {
        debtors.push_back({{"partner_id", r.partner_id}, {"name", r.name}, {"outstanding_cents", r.outstanding_cents}});
    }
    // Takes as_of and month_start from the result rather than from the request, so the dates shown
    // are those the figures were returned with.
    send_json(res, {{"as_of", d.today},
                    {"month_start", d.month_start},
                    {"today", day_figures(d.today_sales_cents, d.today_return_cents, d.today_cost_cents, d.today_profit_cents)},
                    {"month", day_figures(d.month_sales_cents, d.month_return_cents, d.month_cost_cents, d.month_profit_cents)},
                    {"stock_value_cents", d.stock_value_cents},
                    {"top_debtors", std::move(debtors)}});
}

void print_ar_ap_aging(const ReportPrint& print) {
    const int direction = query_direction(print.req, direction_policy::kStatement);
    const std::string as_of = query_date(print.req, "as_of", today_text());
    print.render.subtitle = "方向 " + direction_word(direction) + "；截止日 " + as_of + "；按截止日时点还原（业务日期晚于截止日不计入，核销按核销日期还原）";
    print.render.placeholders["as_of"] = as_of;
    const std::vector<AgingRow> rows = print.sources.reports.ar_ap_aging(direction, as_of);
    for (const AgingRow& row : rows) {
        print.render.rows.push_back(aging_print_row(row));
    }
    // With one direction asked, the rows hold nothing else, so 0 takes them all and the lead is
    // empty. With both, each direction gets its own sentence, receivables first.
    print.render.totals["text"] = direction != 0 ? aging_totals_sentence(rows, 0, "")
                                                 : aging_totals_sentence(rows, 1, "应收") + "；" +
                                                       aging_totals_sentence(rows, -1, "应付");
}

}  // namespace vantri
