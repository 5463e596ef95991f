/*
 * Binds seven GET report paths to their answer functions, each behind a guard given a permission
 * name. The handlers hold no logic: a request passes through its guard to one answer function,
 * which gets the request, the response and the service it reads from.
 */
#include "reports/route_registrars.h"

#include "http/route_helpers.h"
#include "reports/aging_report.h"
#include "reports/partner_statement.h"
#include "reports/stock_reports.h"

namespace vantri {

// The handlers stay in the server after this call returns and capture the services by reference,
// so both services must outlive the server's last request.
void register_stock_and_partner_report_routes(httplib::Server& server, const ReportService& reports,
                                              const StockService& stock) {
    // The one path here answered from StockService; the others read through ReportService.
    server.Get("/api/reports/stock-balance",
               guard("stock.read", [&stock](const httplib::Request& req, httplib::Response& res) {
                   answer_stock_balance(req, res, stock);
               }));
    server.Get("/api/reports/inventory-summary",
               guard("stock.read", [&reports](const httplib::Request& req, httplib::Response& res) {
                   answer_inventory_summary(req, res, reports);
               }));
    server.Get("/api/reports/goods-flow",
               guard("stock.read", [&reports](const httplib::Request& req, httplib::Response& res) {
                   answer_goods_flow(req, res, reports);
               }));
    // Takes finance.read, unlike its stock neighbours, so the permission has to be chosen per
    // path, not by position in the list.
    server.Get("/api/reports/dashboard",
               guard("finance.read", [&reports](const httplib::Request& req, httplib::Response& res) {
                   answer_dashboard(req, res, reports);
               }));
    server.Get("/api/reports/other-flow-summary",
               guard("stock.read", [&reports](const httplib::Request& req, httplib::Response& res) {
                   answer_other_flow_summary(req, res, reports);
               }));
    server.Get("/api/reports/statement",
               guard("finance.read", [&reports](const httplib::Request& req, httplib::Response& res) {
                   answer_partner_statement(req, res, reports);
               }));
    server.Get("/api/reports/ar-ap-aging",
               guard("finance.read", [&reports](const httplib::Request& req, httplib::Response& res) {
                   answer_ar_ap_aging(req, res, reports);
               }));
}

}  // namespace vantri
