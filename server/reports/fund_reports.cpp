#include "reports/fund_reports.h"

#include "http/request_params.h"
#include "http/route_helpers.h"
#include "reports/fund_labels.h"
#include "reports/report_filter.h"
#include "reports/table_download.h"

#include <nlohmann/json.hpp>

namespace vantri {

namespace {

CellRow ledger_cells(const FundLedgerRow& r) {
    CellRow cells = {Cell::text(r.settled_on), Cell::text(r.settle_no),        Cell::text(fund_direction_text(r)),
                     Cell::text(r.partner_name), Cell::text(fund_method_text(r.method)), Cell::text(r.operator_name),
                     Cell::text(r.note)};
    cells.push_back(r.opening ? Cell::text("") : Cell::amount(r.income_cents));
    cells.push_back(r.opening ? Cell::text("") : Cell::amount(r.expense_cents));
    cells.push_back(Cell::amount(r.balance_cents));
    return cells;
}

}  // namespace

std::int64_t fund_ledger_account(const httplib::Request& req) {
    if (req.has_param("account_id") && query_param(req, "account_id") == "all") return -1;
    return query_int(req, "account_id", 0, int_policy::kLeading);
}

void answer_fund_ledger(const httplib::Request& req, httplib::Response& res, const SettlementService& settlements) {
    const std::int64_t account = fund_ledger_account(req);
    const std::vector<FundLedgerRow> rows = settlements.ledger(account, query_param(req, "from"), query_param(req, "to"));
    if (format_is_csv(req) || format_is_xlsx(req)) {
        std::vector<CellRow> table;
        table.reserve(rows.size());
        for (const FundLedgerRow& r : rows) table.push_back(ledger_cells(r));
        send_table(res, format_is_csv(req),
                   {"fund-ledger-", "资金流水", "", false,
                    {"日期", "单号", "类型", "往来单位", "结算方式", "经办人", "摘要", "收入（元）", "支出（元）", "余额（元）"}},
                   table);
        return;
    }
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
    send_json(res, list);
}

void answer_fund_balances(const httplib::Request& req, httplib::Response& res, const SettlementService& settlements) {
    const std::string as_of = query_param(req, "as_of");
    const std::vector<FundBalanceRow> rows = settlements.account_balances(as_of);
    if (format_is_csv(req) || format_is_xlsx(req)) {
        std::vector<CellRow> table;
        table.reserve(rows.size());
        for (const FundBalanceRow& r : rows) {
            table.push_back({Cell::text(r.code), Cell::text(r.name), Cell::text(fund_method_text(r.kind)),
                             Cell::amount(r.opening_cents), Cell::amount(r.inflow_cents), Cell::amount(r.outflow_cents),
                             Cell::amount(r.balance_cents)});
        }
        send_table(res, format_is_csv(req),
                   {"fund-balances-", "账户余额一览",
                    "截至 " + (as_of.empty() ? std::string("今天") : as_of) + "；期初 + 累计收入 − 累计支出", true,
                    {"账户编码", "账户名称", "类型", "期初（元）", "累计收入（元）", "累计支出（元）", "余额（元）"}},
                   table);
        return;
    }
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
    send_json(res, list);
}

}  // namespace vantri
