// The sales, purchase and fund-account report routes, in the order of the report table.
#include "reports/route_registrars.h"

#include "http/route_helpers.h"
#include "reports/fund_reports.h"
#include "reports/purchase_reports.h"
#include "reports/sales_reports.h"

namespace vantri {

// The handlers capture the services by reference and run on later requests, so the services must
// outlive the server's use of these routes. Each handler is wrapped in guard with "finance.read",
// so a new route here needs the same wrapper to keep the permission uniform.
void register_trade_report_routes(httplib::Server& server, const ReportService& reports, const SettingService& settings,
                                  const SettlementService& settlements) {
    // The one route here that also captures the settings, which its answer function takes besides
    // the reports.
    server.Get("/api/reports/sales-profit",
               guard("finance.read", [&reports, &settings](const httplib::Request& req, httplib::Response& res) {
                   answer_sales_profit(req, res, reports, settings);
               }));
    server.Get("/api/reports/sales-summary", guard("finance.read", [&reports](const httplib::Request& req, httplib::Response& res) {
                   answer_sales_summary(req, res, reports);
               }));
    // Detail and summary are separate paths with separate answer functions, so a change to the
    // filters of one does not reach the other by itself.
    server.Get("/api/reports/sales-detail", guard("finance.read", [&reports](const httplib::Request& req, httplib::Response& res) {
                   answer_sales_detail(req, res, reports);
               }));
    server.Get("/api/reports/purchase-detail",
               guard("finance.read", [&reports](const httplib::Request& req, httplib::Response& res) {
                   answer_purchase_detail(req, res, reports);
               }));
    server.Get("/api/reports/purchase-summary",
               guard("finance.read", [&reports](const httplib::Request& req, httplib::Response& res) {
                   answer_purchase_summary(req, res, reports);
               }));
    // The two fund routes answer from the settlement service and do not touch the report service.
    server.Get("/api/reports/fund-ledger",
               guard("finance.read", [&settlements](const httplib::Request& req, httplib::Response& res) {
                   answer_fund_ledger(req, res, settlements);
               }));
    server.Get("/api/reports/fund-balances",
               guard("finance.read", [&settlements](const httplib::Request& req, httplib::Response& res) {
                   answer_fund_balances(req, res, settlements);
               }));
}

}  // namespace vantri
