#include "reports/aging_report.h"

#include "core/money.h"
#include "core/time_text.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "reports/partner_statement.h"
#include "reports/table_download.h"

#include <nlohmann/json.hpp>

#include <array>

namespace vantri {

namespace {

std::string direction_word(int direction) {
    return direction == -1 ? "应付" : direction == 1 ? "应收" : "应收及应付";
}

std::array<std::int64_t, 6> amounts(const AgingRow& r) {
    return {r.total_cents, r.not_due_cents, r.d1_30_cents, r.d31_60_cents, r.d61_90_cents, r.d90_plus_cents};
}

std::vector<Cell> aging_cells(std::string name, int direction, const std::array<std::int64_t, 6>& cents) {
    std::vector<Cell> cells{Cell::text(std::move(name)), Cell::text(direction == 0 ? "" : direction_word(direction))};
    for (const std::int64_t c : cents) cells.push_back(Cell::amount(c));
    return cells;
}

TableDownload aging_table(const std::vector<AgingRow>& rows, int direction, const std::string& as_of) {
    TableDownload t{"应收应付余额与账龄",
                    "方向 " + direction_word(direction) + "；截止日 " + as_of +
                        "；仅统计 v7 迁移后审核的单据；按截止日时点还原：业务日期晚于截止日不计入，核销按核销日期还原",
                    {"往来单位", "方向", "合计（元）", "未到期（元）", "1-30 天（元）", "31-60 天（元）", "61-90 天（元）",
                     "90 天以上（元）"},
                    {}};
    std::array<std::int64_t, 6> receivable{}, payable{};
    for (const AgingRow& r : rows) {
        t.rows.push_back(aging_cells(r.partner_name.empty() ? r.partner_key : r.partner_name, r.direction, amounts(r)));
        std::array<std::int64_t, 6>& sum = r.direction == -1 ? payable : receivable;
        const std::array<std::int64_t, 6> a = amounts(r);
        for (std::size_t i = 0; i < a.size(); ++i) sum[i] += a[i];
    }
    // Receivables and payables are never added together: with both listed each has its
    // own totals row.
    if (direction == 0) {
        t.rows.push_back(aging_cells("合计", 1, receivable));
        t.rows.push_back(aging_cells("合计", -1, payable));
    } else {
        t.rows.push_back(aging_cells("合计", 0, direction == -1 ? payable : receivable));
    }
    return t;
}

nlohmann::json day_figures(std::int64_t sales, std::int64_t returns, std::int64_t cost, std::int64_t profit) {
    return {{"sales_cents", sales}, {"return_cents", returns}, {"net_cents", checked_sub(sales, returns)}, {"cost_cents", cost},
            {"profit_cents", profit}};
}

}  // namespace

nlohmann::json aging_row_to_json(const AgingRow& r) {
    return {{"partner_key", r.partner_key},   {"partner_name", r.partner_name}, {"direction", r.direction},
            {"total_cents", r.total_cents},   {"not_due_cents", r.not_due_cents}, {"d1_30_cents", r.d1_30_cents},
            {"d31_60_cents", r.d31_60_cents}, {"d61_90_cents", r.d61_90_cents}, {"d90_plus_cents", r.d90_plus_cents}};
}

void answer_ar_ap_aging(const httplib::Request& req, httplib::Response& res, const ReportService& reports) {
    const int direction = query_direction(req, direction_policy::kEntries);
    const std::string as_of = req.has_param("as_of") ? req.get_param_value("as_of") : today_text();
    const std::vector<AgingRow> rows = reports.ar_ap_aging(direction, as_of);
    res.set_header(kDataScopeHeader, kArApDataScope);
    const bool csv = format_is_csv(req);
    if (csv || format_is_xlsx(req)) {
        send_table_download(res, aging_table(rows, direction, as_of), "ar-ap-aging-", csv);
        return;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const AgingRow& r : rows) list.push_back(aging_row_to_json(r));
    send_json(res, list);
}

void answer_dashboard(const httplib::Request& req, httplib::Response& res, const ReportService& reports) {
    const std::string today = req.has_param("today") ? req.get_param_value("today") : today_text();
    const DashboardResult d = reports.dashboard(today);
    nlohmann::json debtors = nlohmann::json::array();
    for (const TopDebtorRow& r : d.top_debtors) {
        debtors.push_back({{"partner_id", r.partner_id}, {"name", r.name}, {"outstanding_cents", r.outstanding_cents}});
    }
    send_json(res, {{"as_of", d.today},
                    {"month_start", d.month_start},
                    {"today", day_figures(d.today_sales_cents, d.today_return_cents, d.today_cost_cents, d.today_profit_cents)},
                    {"month", day_figures(d.month_sales_cents, d.month_return_cents, d.month_cost_cents, d.month_profit_cents)},
                    {"stock_value_cents", d.stock_value_cents},
                    {"top_debtors", std::move(debtors)}});
}

}  // namespace vantri
