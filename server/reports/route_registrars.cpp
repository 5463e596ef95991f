// The report routes in the order of the report table, each behind its permission; the
// cost-recalculation check comes last.
#include "reports/route_registrars.h"

#include "http/route_helpers.h"
#include "reports/aging_report.h"
#include "reports/fund_reports.h"
#include "reports/partner_statement.h"
#include "reports/purchase_reports.h"
#include "reports/sales_reports.h"
#include "reports/stock_ledger_report.h"
#include "reports/stock_reports.h"

namespace vantri {

void register_report_routes(httplib::Server& server, const ReportService& reports, const SettingService& settings,
                            const SettlementService& settlements, const StockService& stock,
                            const CostRecalcService& recalc) {
    using Req = const httplib::Request&;
    using Res = httplib::Response&;
    server.Get("/api/reports/stock-balance",
               guard("stock.read", [&stock](Req req, Res res) { answer_stock_balance(req, res, stock); }));
    server.Get("/api/reports/inventory-summary",
               guard("stock.read", [&reports](Req req, Res res) { answer_inventory_summary(req, res, reports); }));
    server.Get("/api/reports/stock-ledger", guard("stock.read", [&reports, &settings](Req req, Res res) {
                   answer_stock_ledger(req, res, reports, settings);
               }));
    server.Get("/api/reports/goods-flow",
               guard("stock.read", [&reports](Req req, Res res) { answer_goods_flow(req, res, reports); }));
    server.Get("/api/reports/sales-profit", guard("finance.read", [&reports, &settings](Req req, Res res) {
                   answer_sales_profit(req, res, reports, settings);
               }));
    server.Get("/api/reports/sales-summary",
               guard("finance.read", [&reports](Req req, Res res) { answer_sales_summary(req, res, reports); }));
    server.Get("/api/reports/sales-detail",
               guard("finance.read", [&reports](Req req, Res res) { answer_sales_detail(req, res, reports); }));
    server.Get("/api/reports/dashboard",
               guard("finance.read", [&reports](Req req, Res res) { answer_dashboard(req, res, reports); }));
    server.Get("/api/reports/purchase-detail",
               guard("finance.read", [&reports](Req req, Res res) { answer_purchase_detail(req, res, reports); }));
    server.Get("/api/reports/purchase-summary",
               guard("finance.read", [&reports](Req req, Res res) { answer_purchase_summary(req, res, reports); }));
    server.Get("/api/reports/other-flow-summary",
               guard("stock.read", [&reports](Req req, Res res) { answer_other_flow_summary(req, res, reports); }));
    server.Get("/api/reports/statement",
               guard("finance.read", [&reports](Req req, Res res) { answer_partner_statement(req, res, reports); }));
    server.Get("/api/reports/ar-ap-aging",
               guard("finance.read", [&reports](Req req, Res res) { answer_ar_ap_aging(req, res, reports); }));
    server.Get("/api/reports/fund-ledger",
               guard("finance.read", [&settlements](Req req, Res res) { answer_fund_ledger(req, res, settlements); }));
    server.Get("/api/reports/fund-balances", guard("finance.read", [&settlements](Req req, Res res) {
                   answer_fund_balances(req, res, settlements);
               }));
    register_cost_recalc_route(server, recalc);
}

}  // namespace vantri
