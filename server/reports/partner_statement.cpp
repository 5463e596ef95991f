/*
 * Turns a computed StatementResult into its three outward forms: a JSON body, a download table and
 * the data of a print. answer_partner_statement and print_statement each take the key and
 * direction from the request, let ReportService choose the direction when none is given, and have
 * it compute the figures. Nothing is recalculated here. The label functions are shared by all
 * three forms, so a line reads the same in each, and the download and the print also share
 * statement_print_row.
 */
#include "reports/partner_statement.h"

#include "core/app_error.h"
#include "core/money.h"
#include "documents/doc_types.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "reports/answer_report.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace vantri {

namespace {

// The word for settling this side in the ordinary way: payables are paid, receivables are
// collected.
std::string money_word(const StatementResult& s) { return s.direction == -1 ? "付款" : "收款"; }

// A settlement line's own way: a refund on a customer's statement is a payment.
std::string line_money_word(const StatementResult& s, const StatementLine& line) {
    // A money_direction of 0 means the line has none of its own, so the statement's direction
    // stands in.
    const int way = line.money_direction != 0 ? line.money_direction : s.direction;
    return way == -1 ? "付款" : "收款";
}

// Builds the rows in reading order: opening balance, the lines, the period's totals, then two rows
// that break the settlements down. Each row added by hand has seven cells, with amounts in the
// last three places for increase, decrease and balance; a change to the report's columns has to be
// matched here.
DownloadTable statement_table(const ReportDef& report, const StatementResult& s) {
    DownloadTable t = report_table(
        report, "往来单位 " + (s.partner_name.empty() ? std::string("未命名") : s.partner_name) + "（" + s.partner_key +
                    "）；方向 " + (s.direction == -1 ? "应付" : "应收") + "；期间 " +
                    period_text(ReportFilter{.from = s.from, .to = s.to}) +
                    "；仅统计 v7 迁移后审核的单据，已反审核单据不计入；撤销收付款按撤销当天入账，标注原单并单列净额");
    t.stem = s.direction == -1 ? "statement-ap-" : "statement-ar-";
    const Cell empty = Cell::text("");
    t.rows.push_back({Cell::text("期初余额"), empty, empty, empty, empty, empty, Cell::amount(s.opening_cents)});
    for (const StatementLine& line : s.lines) t.rows.push_back(report_cells(report, statement_print_row(s, line)));
    // The three amounts close the sum begun by the opening row: opening 1000, increase 500 and
    // decrease 300 give a closing balance of 1200.
    t.rows.push_back({Cell::text("本期合计"), empty, empty, empty, Cell::amount(s.increase_cents),
                      Cell::amount(s.decrease_cents), Cell::amount(s.closing_cents)});
    // This amount is already part of the totals above and must not be added to them again. It
    // stands in the increase place because undoing a settlement raises the balance.
    t.rows.push_back({Cell::text("其中：撤销收付款"), empty, Cell::text(std::to_string(s.reverse_count) + " 笔"), empty,
                      Cell::amount(s.reverse_cents), empty, empty});
    // Settlements less their reversals stand in the decrease place, as settling lowers the
    // balance.
    t.rows.push_back({Cell::text("期间核销净额"), empty, empty, Cell::text(money_word(s) + " − 撤销回冲"), empty,
                      Cell::amount(s.settle_net_cents), empty});
    return t;
}

}  // namespace

std::string statement_kind_label(const StatementResult& s, const StatementLine& line) {
    if (line.kind == "DOC") return "单据";
    // The word follows the line's own money direction, so a refund on a receivable statement reads
    // 付款, and its reversal 付款撤销.
    return line_money_word(s, line) + (line.is_reverse ? "撤销" : "");
}

std::string statement_summary(const StatementResult& s, const StatementLine& line) {
    if (line.kind == "DOC") return doc_type_label(line.doc_type);
    // An ordinary settlement with a note leaves here with the note alone, so the note appended at
    // the end only ever reaches reversals.
    if (!line.is_reverse && !line.note.empty()) return line.note;
    std::string text;
    if (line.is_reverse) {
        text = "撤销" + line_money_word(s, line);
        // A reversal of R-7 on a receivable line with the note "x" becomes "撤销收款（原单 R-7）；x";
        // without a known original number the bracket is left out.
        if (!line.reverses_no.empty()) text += "（原单 " + line.reverses_no + "）";
    } else {
        text = statement_kind_label(s, line);
    }
    if (!line.note.empty()) text += "；" + line.note;
    return text;
}

nlohmann::json statement_print_row(const StatementResult& s, const StatementLine& line) {
    return {{"date", line.date},
            {"kind", statement_kind_label(s, line)},
            {"doc_no", line.doc_no},
            {"summary", statement_summary(s, line)},
            {"increase_cents", line.increase_cents},
            {"decrease_cents", line.decrease_cents},
            {"balance_cents", line.balance_cents}};
}

nlohmann::json statement_to_json(const StatementResult& s) {
    nlohmann::json lines = nlohmann::json::array();
    for (const StatementLine& line : s.lines) {
        // Unlike the print row, the JSON line keeps the raw kind beside its label. The document
        // type and the note are not sent as fields of their own; they show only through the
        // summary.
        lines.push_back({{"date", line.date},
                         {"kind", line.kind},
                         {"kind_label", statement_kind_label(s, line)},
                         {"doc_no", line.doc_no},
                         {"summary", statement_summary(s, line)},
                         {"is_reverse", line.is_reverse},
                         {"reverses_no", line.reverses_no},
                         {"increase_cents", line.increase_cents},
                         {"decrease_cents", line.decrease_cents},
                         {"balance_cents", line.balance_cents}});
    }
    return {{"partner_key", s.partner_key},
            {"partner_name", s.partner_name},
            {"direction", s.direction},
            {"from", s.from},
            {"to", s.to},
            {"opening_cents", s.opening_cents},
            {"increase_cents", s.increase_cents},
            {"decrease_cents", s.decrease_cents},
            {"closing_cents", s.closing_cents},
            {"settle_net_cents", s.settle_net_cents},
            {"reverse_cents", s.reverse_cents},
            {"reverse_count", s.reverse_count},
            {"lines", std::move(lines)}};
}

void answer_partner_statement(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                              const ReportSources& sources) {
    const ReportService& reports = sources.reports;
    const std::string key = query_param(req, "partner_key");
    if (key.empty()) throw AppError("INVALID_INPUT", "请指定往来单位");
    // 0 stands for "no direction asked"; the default is then looked up from the key.
    const int asked = query_direction(req, direction_policy::kStatement);
    StatementResult statement;
    // Both service calls read the number in the key, so both belong inside the try.
    try {
        const int direction = asked != 0 ? asked : reports.default_statement_direction(key);
        statement = reports.partner_statement(key, direction, query_date(req, "from"), query_date(req, "to"));
    } catch (const std::out_of_range&) {
        // A partner number beyond 64 bits names nobody: the caller's mistake.
        throw AppError("INVALID_INPUT", "参数格式不正确: partner_key");
    }
    // Set before answer_report, so the JSON answer and the download carry the header alike; the
    // JSON body repeats the value as data_scope.
    res.set_header(kDataScopeHeader, kArApDataScope);
    answer_report(req, res, [&] {
        nlohmann::json body = statement_to_json(statement);
        body["data_scope"] = kArApDataScope;
        return body;
    }, [&] { return statement_table(report, statement); });
}

// Fills the print's subtitle, placeholders, rows and totals from the same statement figures as the
// web answer. The period comes from print.filter, not from the request's date parameters, so the
// subtitle and the figures cover the same days.
void print_statement(const ReportPrint& print) {
    const std::string partner_key = query_param(print.req, "partner_key");
    if (partner_key.empty()) throw AppError("INVALID_INPUT", "请指定往来单位");
    int direction = query_direction(print.req, direction_policy::kStatement);
    if (direction == 0) direction = print.sources.reports.default_statement_direction(partner_key);
    const ReportFilter& f = print.filter;
    const StatementResult statement = print.sources.reports.partner_statement(partner_key, direction, f.from, f.to);
    print.render.subtitle = "往来单位 " + statement.partner_name + "；方向 " + (statement.direction < 0 ? "应付" : "应收") +
                            "；期间 " + period_text(f);
    print.render.placeholders["partner"] = statement.partner_name;
    for (const StatementLine& line : statement.lines) {
        print.render.rows.push_back(statement_print_row(statement, line));
    }
    // Amounts are given as plain cents and most also as ready text, so a template can use either
    // form.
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

}  // namespace vantri
