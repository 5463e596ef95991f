// The route registrars of the audit log and the reports, called in a fixed order by the
// route aggregate. Each takes the services its routes use.
#pragma once

#include <httplib.h>

namespace vantri {

class CostRecalcService;
class Db;
class ReportService;
class SettingService;
class StockService;

// GET /api/audit-logs, GET /api/audit-logs/export.
void register_audit_routes(httplib::Server& server, const Db& db);
// The report routes that are built, in the order of the report table: so far
// GET /api/reports/stock-ledger, and GET /api/stock/cost-recalc ("stock.read") last.
void register_report_routes(httplib::Server& server, const ReportService& reports, const SettingService& settings,
                            const CostRecalcService& recalc, const StockService& stock);

// The stock, partner and dashboard reports, in the order of the report table:
// stock-balance, inventory-summary, goods-flow ("stock.read"), dashboard
// ("finance.read"), other-flow-summary ("stock.read"), statement, ar-ap-aging
// ("finance.read").
void register_stock_and_partner_report_routes(httplib::Server& server, const ReportService& reports,
                                              const StockService& stock);

// GET /api/stock/cost-recalc: the cost recalculation as JSON.
void register_cost_recalc_route(httplib::Server& server, const CostRecalcService& recalc);

}  // namespace vantri
