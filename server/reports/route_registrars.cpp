// The report routes in the order of the report table, each behind its permission; the
// cost-recalculation check comes last.
#include "reports/route_registrars.h"

#include "reports/aging_report.h"
#include "reports/fund_reports.h"
#include "reports/partner_statement.h"
#include "reports/purchase_reports.h"
#include "reports/sales_reports.h"
#include "reports/stock_ledger_report.h"
#include "reports/stock_reports.h"

namespace vantri {

RouteList report_routes(const ReportService& reports, const SettingService& settings,
                        const SettlementService& settlements, const StockService& stock,
                        const CostRecalcService& recalc) {
    RouteList routes = {
        {Method::Get, "/api/reports/stock-balance", "stock.read", answer_with(answer_stock_balance, stock)},
        {Method::Get, "/api/reports/inventory-summary", "stock.read", answer_with(answer_inventory_summary, reports)},
        {Method::Get, "/api/reports/stock-ledger", "stock.read", answer_with(answer_stock_ledger, reports, settings)},
        {Method::Get, "/api/reports/goods-flow", "stock.read", answer_with(answer_goods_flow, reports)},
        {Method::Get, "/api/reports/sales-profit", "finance.read", answer_with(answer_sales_profit, reports, settings)},
        {Method::Get, "/api/reports/sales-summary", "finance.read", answer_with(answer_sales_summary, reports)},
        {Method::Get, "/api/reports/sales-detail", "finance.read", answer_with(answer_sales_detail, reports)},
        {Method::Get, "/api/reports/dashboard", "finance.read", answer_with(answer_dashboard, reports)},
        {Method::Get, "/api/reports/purchase-detail", "finance.read", answer_with(answer_purchase_detail, reports)},
        {Method::Get, "/api/reports/purchase-summary", "finance.read", answer_with(answer_purchase_summary, reports)},
        {Method::Get, "/api/reports/other-flow-summary", "stock.read", answer_with(answer_other_flow_summary, reports)},
        {Method::Get, "/api/reports/statement", "finance.read", answer_with(answer_partner_statement, reports)},
        {Method::Get, "/api/reports/ar-ap-aging", "finance.read", answer_with(answer_ar_ap_aging, reports)},
        {Method::Get, "/api/reports/fund-ledger", "finance.read", answer_with(answer_fund_ledger, settlements)},
        {Method::Get, "/api/reports/fund-balances", "finance.read", answer_with(answer_fund_balances, settlements)},
    };
    for (Route& route : cost_recalc_routes(recalc)) routes.push_back(std::move(route));
    return routes;
}

}  // namespace vantri
