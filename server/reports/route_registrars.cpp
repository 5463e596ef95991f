// The report routes, each behind its permission. The reports still to come take their
// places in the report table's order when they land; the cost-recalculation check stays
// last.
#include "reports/route_registrars.h"

#include "http/route_helpers.h"
#include "reports/stock_ledger_report.h"

namespace vantri {

void register_report_routes(httplib::Server& server, const ReportService& reports, const SettingService& settings,
                            const CostRecalcService& recalc, const StockService& stock) {
    server.Get("/api/reports/stock-ledger",
               guard("stock.read", [&reports, &settings](const httplib::Request& req, httplib::Response& res) {
                   answer_stock_ledger(req, res, reports, settings);
               }));
    register_stock_and_partner_report_routes(server, reports, stock);
    register_cost_recalc_route(server, recalc);
}

}  // namespace vantri
